// Havenrun: plays an installed copy of Bleakhaven.
int main()
{
    return 0;
}
