/* Added to the linker's own script (INSERT): leaves out the name indexes GCC
   writes beside split debug information. Only a linker building a .gdb_index reads them;
   gdb indexes the .dwo files itself. They were most of every program's size. */
SECTIONS
{
  /DISCARD/ : { *(.debug_gnu_pubnames) *(.debug_gnu_pubtypes) }
}
INSERT AFTER .comment;
