/*
 * Builds the Vulkan instance and logical device, then makes and frees the buffers, images and
 * one-time command buffers that live on them. create_device comes first and fills the Device that
 * the other helpers borrow; destroy_device comes last, after the buffers and images are gone. Each
 * memory block made here is added to the shared memory_tally and taken off again by the matching
 * destroy call, and allocator_report reads the balance. One-time commands are recorded from the
 * device's command pool and run on its single queue under queue_lock.
 */
#include "render/gpu/device.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace render::gpu {
namespace {

// A higher rank is preferred. Unlisted types get 0 rather than being refused, so such an adapter
// is still chosen when it is the only one that passes create_device's checks.
int adapter_rank(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

// Gives the lowest index whose family can draw. An adapter with no such family yields nullopt,
// which makes create_device pass over it.
std::optional<std::uint32_t> graphics_family(VkPhysicalDevice physical)
{
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            return i;
    return std::nullopt;
}

bool has_extension(VkPhysicalDevice physical, const char* name)
{
    // The first call only writes the count, which sizes the vector that the second call fills.
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    return std::ranges::any_of(extensions, [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, name) == 0;
    });
}

bool supports_dynamic_rendering(VkPhysicalDevice physical)
{
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    // The 1.3 feature struct may only be handed to a device that itself reports 1.3, so older
    // devices leave before the query. The instance's version does not settle this, since each
    // adapter reports its own.
    if (properties.apiVersion < VK_API_VERSION_1_3)
        return false;
    // v13 hangs off the pNext pointer of `features`, so the one query below fills both structs.
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &v13};
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Both features are required: transition() records its barriers with vkCmdPipelineBarrier2,
    // which needs synchronization2.
    return v13.dynamicRendering && v13.synchronization2;
}

// Gives a bit mask of the sample counts usable for this format and usage, or 0 when the device
// cannot make such an image at all. The format's own mask is cut by the framebuffer limit: counts
// 1, 2, 4 and 8 (mask 15) under a limit of 1 and 4 (mask 5) leave mask 5.
std::uint32_t sample_flags(VkPhysicalDevice physical, VkFormat format, VkImageUsageFlags usage,
                           VkSampleCountFlags limit)
{
    VkImageFormatProperties properties{};
    if (vkGetPhysicalDeviceImageFormatProperties(physical, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                                 &properties) != VK_SUCCESS)
        return 0;
    return properties.sampleCounts & limit;
}

// Fills everything except bc_compression, which create_device sets on the result. Colour and depth
// formats are checked against different framebuffer limits, because a device may support different
// sample counts for each.
AdapterInfo describe_adapter(VkPhysicalDevice physical, const VkPhysicalDeviceProperties& properties,
                             bool anisotropy)
{
    AdapterInfo info;
    info.name = properties.deviceName;
    const auto& limits = properties.limits;
    const VkImageUsageFlags color = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.msaa.rgba8_srgb = sample_flags(physical, VK_FORMAT_R8G8B8A8_SRGB, color, limits.framebufferColorSampleCounts);
    info.msaa.bgra8_srgb = sample_flags(physical, VK_FORMAT_B8G8R8A8_SRGB, color, limits.framebufferColorSampleCounts);
    info.msaa.depth32f = sample_flags(physical, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                      limits.framebufferDepthSampleCounts);
    // The device's limit only applies once the sampler feature is enabled; without it, 1.0 stands
    // for no anisotropic filtering.
    info.max_anisotropy = anisotropy ? limits.maxSamplerAnisotropy : 1.0f;
    return info;
}

// Bit i of `bits` says whether memory type i is allowed for the resource, and the first allowed
// type that has all the `wanted` flags wins. With bits 0b1010, type 1 only host-visible and type 3
// host-visible and coherent, asking for both flags gives 3. A `wanted` of 0 accepts the first
// allowed type.
std::optional<std::uint32_t> memory_type(const Device& device, std::uint32_t bits, VkMemoryPropertyFlags wanted)
{
    for (std::uint32_t i = 0; i < device.memory.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (device.memory.memoryTypes[i].propertyFlags & wanted) == wanted)
            return i;
    return std::nullopt;
}

} // namespace

// Codes without a phrase keep their number so that the message can still be looked up:
// VK_ERROR_TOO_MANY_OBJECTS becomes "VkResult -10".
std::string vk_result_text(VkResult result)
{
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialisation failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_SURFACE_LOST_KHR: return "surface lost";
    case VK_ERROR_OUT_OF_DATE_KHR: return "swapchain out of date";
    default: return fmt::format("VkResult {}", static_cast<int>(result));
    }
}

// Goes from loader check to instance, adapter, device, queue and command pool, each step needing
// the one before. An empty `instance_extensions` means offscreen use, and then the swapchain
// extension is neither required nor enabled.
std::expected<Device, GpuError> create_device(std::span<const char* const> instance_extensions)
{
    // Starts at 1.0 so that a query which writes nothing is treated as a loader that is too old.
    std::uint32_t loader_version = VK_API_VERSION_1_0;
    vkEnumerateInstanceVersion(&loader_version);
    if (loader_version < VK_API_VERSION_1_3)
        return std::unexpected(GpuError{"the Vulkan loader is older than 1.3"});

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Havenrun";
    app.pEngineName = "Havenrun";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    instance_info.enabledExtensionCount = static_cast<std::uint32_t>(instance_extensions.size());
    instance_info.ppEnabledExtensionNames = instance_extensions.data();
    // Device has no destructor that releases its handles, so each error return after the instance
    // exists must destroy it explicitly.
    Device out;
    if (const VkResult r = vkCreateInstance(&instance_info, nullptr, &out.instance); r != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create a Vulkan instance: " + vk_result_text(r)});

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(out.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(out.instance, &count, physicals.data());
    // Starts below the lowest rank, so even an adapter of rank 0 can win. The comparison is
    // strict, so the first of equals is kept: integrated (3), discrete (4), discrete (4) picks the
    // second adapter.
    int best_rank = -1;
    for (VkPhysicalDevice physical : physicals) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(physical, &properties);
        if (!graphics_family(physical) || !supports_dynamic_rendering(physical))
            continue;
        // With a window, an adapter that cannot present is useless however high it ranks, so it is
        // dropped before the ranking.
        if (!instance_extensions.empty() && !has_extension(physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
            continue;
        if (const int rank = adapter_rank(properties.deviceType); rank > best_rank) {
            best_rank = rank;
            out.physical = physical;
            out.properties = properties;
        }
    }
    // Still null when there were no adapters or none passed the checks.
    if (!out.physical) {
        vkDestroyInstance(out.instance, nullptr);
        return std::unexpected(GpuError{"no Vulkan 1.3 device with graphics and dynamic rendering"});
    }
    // The optional holds a value here, because the loop skipped adapters without a graphics
    // family.
    out.queue_family = *graphics_family(out.physical);
    vkGetPhysicalDeviceMemoryProperties(out.physical, &out.memory);
    // Anisotropy and BC compression are optional: they are enabled just where the adapter reports
    // them, as asking for an unsupported feature makes vkCreateDevice fail.
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(out.physical, &supported);
    out.anisotropy = supported.samplerAnisotropy;
    const bool bc = supported.textureCompressionBC;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = out.queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    // The core features travel inside this chained struct, so pEnabledFeatures of the device info
    // must stay null; Vulkan does not allow both.
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &v13};
    features.features.samplerAnisotropy = out.anisotropy;
    features.features.textureCompressionBC = bc;
    std::vector<const char*> extensions;
    // The swapchain needs the surface extensions that only a window brings.
    if (!instance_extensions.empty())
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &features};
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    device_info.ppEnabledExtensionNames = extensions.data();
    if (const VkResult r = vkCreateDevice(out.physical, &device_info, nullptr, &out.device); r != VK_SUCCESS) {
        vkDestroyInstance(out.instance, nullptr);
        return std::unexpected(GpuError{"cannot create the Vulkan device: " + vk_result_text(r)});
    }
    vkGetDeviceQueue(out.device, out.queue_family, 0, &out.queue);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets a command buffer from this pool be reset and recorded again by itself, without
    // resetting the whole pool.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = out.queue_family;
    vkCreateCommandPool(out.device, &pool_info, nullptr, &out.command_pool);
    out.adapter = describe_adapter(out.physical, out.properties, out.anisotropy);
    // Must follow the assignment above, which replaces the whole AdapterInfo and would wipe an
    // earlier value.
    out.adapter.bc_compression = bc;
    return out;
}

// Each count fills two places of the report. The counters are loaded one after the other, so while
// another thread allocates, the bytes and blocks can belong to slightly different moments.
AllocatorReport allocator_report(const Device& device)
{
    const std::uint64_t bytes = device.memory_tally->bytes.load();
    const std::uint64_t blocks = device.memory_tally->blocks.load();
    return {bytes, bytes, blocks, blocks};
}

namespace {

// Works through a const Device because the tally sits behind a shared pointer; copies of a Device
// therefore count into the same tally.
void count_allocation(const Device& device, VkDeviceSize size)
{
    device.memory_tally->bytes += size;
    device.memory_tally->blocks += 1;
}

// `size` must be the amount given to count_allocation for the same block. The counters are
// unsigned, so taking off more than was added would wrap to a huge value.
void count_free(const Device& device, VkDeviceSize size)
{
    device.memory_tally->bytes -= size;
    device.memory_tally->blocks -= 1;
}

} // namespace

// Destroys in reverse order of creation and skips null handles, so an empty Device is accepted.
// Everything else made from the device, including the renderer's pipeline cache, must already be
// destroyed.
void destroy_device(Device& device)
{
    if (device.device) {
        // The pool may not be destroyed while its command buffers are running. This wait does not
        // take queue_lock, so other threads must have stopped using the queue beforehand.
        vkDeviceWaitIdle(device.device);
        vkDestroyCommandPool(device.device, device.command_pool, nullptr);
        vkDestroyDevice(device.device, nullptr);
    }
    if (device.instance)
        vkDestroyInstance(device.instance, nullptr);
    // Clears the handles so that a second call does nothing, and gives the Device a fresh lock and
    // tally.
    device = Device{};
}

// Creates the buffer, finds memory for it, binds and maps it. The caller owns the result and must
// hand it to destroy_buffer with the same device.
std::expected<Buffer, GpuError> create_host_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage)
{
    Buffer out;
    // Vulkan does not allow a buffer of zero bytes, so an empty request still gets a real one: 0
    // becomes 16, while 100 stays 100. The raised value is what Buffer::size reports.
    out.size = std::max<VkDeviceSize>(size, 16);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = out.size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device.device, &info, nullptr, &out.buffer) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create a buffer"});
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(device.device, out.buffer, &needs);
    // Host-visible memory is needed for the mapping below, and coherent memory lets the
    // processor's writes reach the device without explicit flushes.
    const auto type = memory_type(device, needs.memoryTypeBits,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = needs.size;
    // The 0 is only a filler: when no type was found, the check below stops before allocating with
    // it.
    alloc.memoryTypeIndex = type.value_or(0);
    if (!type || vkAllocateMemory(device.device, &alloc, nullptr, &out.memory) != VK_SUCCESS) {
        vkDestroyBuffer(device.device, out.buffer, nullptr);
        return std::unexpected(GpuError{fmt::format("cannot allocate {} bytes of buffer memory", size)});
    }
    // The driver may need more than the buffer's size, for alignment for example. This larger
    // figure is kept so that destroy_buffer takes off exactly what was counted.
    out.memory_size = needs.size;
    count_allocation(device, out.memory_size);
    vkBindBufferMemory(device.device, out.buffer, out.memory, 0);
    vkMapMemory(device.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
    return out;
}

// The device must have finished with the buffer. No unmap is needed, since freeing the memory ends
// its mapping, and `mapped` must not be used afterwards. Resetting the struct makes a repeated
// call harmless to the tally.
void destroy_buffer(const Device& device, Buffer& buffer)
{
    if (buffer.buffer)
        vkDestroyBuffer(device.device, buffer.buffer, nullptr);
    if (buffer.memory) {
        vkFreeMemory(device.device, buffer.memory, nullptr);
        count_free(device, buffer.memory_size);
    }
    buffer = Buffer{};
}

namespace {

// A software device's memory is the process's own, mapped on first touch.
// Faulting an attachment's pages in here, on one thread, spares the first
// frame's raster threads taking the same fresh pages at once, where they
// spent most of that frame waiting on the kernel's page-table locks. Only
// the pages are made: what they hold is untouched.
void fault_in(const Device& device, VkDeviceMemory memory, VkDeviceSize size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    void* mapped = nullptr;
    // Populating is only a speed-up, so a failed mapping leaves the image usable and reports
    // nothing. The memory must be host-visible and not already mapped.
    if (vkMapMemory(device.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so the range shrinks to the whole pages inside it. With
    // 4096-byte pages, an address of 0x1100 and a size of 0x3000 give 0x2000 to 0x4000: two pages
    // are populated, and the partial ones at either end are left to fault later. A block smaller
    // than a page can leave no range at all.
    const auto begin = (reinterpret_cast<std::uintptr_t>(mapped) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(mapped) + size) & ~(page - 1);
    // A kernel without the advice refuses it, and the first draws fault as before.
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    vkUnmapMemory(device.device, memory);
#else
    (void)device;
    (void)memory;
    (void)size;
#endif
}

// Limits the early faulting to images that are drawn into; plain textures are left out.
bool is_attachment(VkImageUsageFlags usage)
{
    return (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
}

} // namespace

// Creates the image, its memory and one view over all of it, in that order. The memory is wanted
// device-local, but any allowed type is taken when there is none.
std::expected<GpuImage, GpuError> create_image(const Device& device, const ImageSpec& spec)
{
    GpuImage out;
    out.format = spec.format;
    out.width = spec.width;
    out.height = spec.height;
    out.layers = spec.layers;
    out.mip_levels = spec.mip_levels;
    out.samples = spec.samples;
    // Six layers always mean a cube here, so a plain array of six cannot be made. The creation
    // flag and the view type both follow from this and must agree, and a cube's faces must be
    // square.
    const bool cube = spec.layers == 6;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = spec.format;
    info.extent = {spec.width, spec.height, 1};
    info.mipLevels = spec.mip_levels;
    info.arrayLayers = spec.layers;
    info.samples = spec.samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = spec.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts with no defined contents, so the caller has to move it to a usable layout,
    // with transition() for example, before its first use.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device.device, &info, nullptr, &out.image) != VK_SUCCESS)
        return std::unexpected(GpuError{fmt::format("cannot create a {}x{} image", spec.width, spec.height)});
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device.device, out.image, &needs);
    // The second search wants no flags, so it takes the first type the image allows.
    const auto type = memory_type(device, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
                          .or_else([&] { return memory_type(device, needs.memoryTypeBits, 0); });
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = type.value_or(0);
    if (!type || vkAllocateMemory(device.device, &alloc, nullptr, &out.memory) != VK_SUCCESS) {
        vkDestroyImage(device.device, out.image, nullptr);
        return std::unexpected(GpuError{fmt::format("cannot allocate memory for a {}x{} image", spec.width,
                                                    spec.height)});
    }
    out.memory_size = needs.size;
    count_allocation(device, out.memory_size);
    // The view made below needs an image that already has its memory bound.
    vkBindImageMemory(device.device, out.image, out.memory, 0);
    // `type` is known to hold a value after the check above. The host-visible test matters because
    // fault_in has to map the memory, which other types do not permit.
    if (device.fault_in_attachments && is_attachment(spec.usage) &&
        (device.memory.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        fault_in(device, out.memory, needs.size);
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = out.image;
    view.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
    view.format = spec.format;
    view.subresourceRange = {spec.aspect, 0, spec.mip_levels, 0, spec.layers};
    vkCreateImageView(device.device, &view, nullptr, &out.view);
    return out;
}

// The view goes before the image it looks at, and the image before its memory. The device must no
// longer be using any of them. Null handles are skipped, so an empty GpuImage is accepted.
void destroy_image(const Device& device, GpuImage& image)
{
    if (image.view)
        vkDestroyImageView(device.device, image.view, nullptr);
    if (image.image)
        vkDestroyImage(device.device, image.image, nullptr);
    if (image.memory) {
        vkFreeMemory(device.device, image.memory, nullptr);
        count_free(device, image.memory_size);
    }
    image = GpuImage{};
}

// Must be paired with end_one_time, which submits and frees the command buffer; submit_now does
// both around a callback. Vulkan leaves locking of a command pool to the caller and queue_lock is
// not taken here, so two threads must not allocate or record from this pool at once.
VkCommandBuffer begin_one_time(const Device& device)
{
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = device.command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device.device, &alloc, &cmd);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    return cmd;
}

void end_one_time(const Device& device, VkCommandBuffer cmd)
{
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    {
        // Held across both the submit and the wait, since each counts as a use of the queue. Other
        // threads that present or submit are blocked until this work is done.
        const std::lock_guard lock(*device.queue_lock);
        vkQueueSubmit(device.queue, 1, &submit, VK_NULL_HANDLE);
        // Waits for everything on the queue, not just this submit, which is why no fence is passed
        // above.
        vkQueueWaitIdle(device.queue);
    }
    // Only allowed after the wait: a command buffer that is still running may not be freed.
    vkFreeCommandBuffers(device.device, device.command_pool, 1, &cmd);
}

// Only records the barrier; the layout changes when `cmd` runs. `from` must be the image's current
// layout, or VK_IMAGE_LAYOUT_UNDEFINED when its old contents may be thrown away.
void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                std::uint32_t layers, std::uint32_t levels)
{
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    // Everything before the barrier finishes before anything after it starts, so callers need not
    // name their stages, at the cost of some parallel work.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Only earlier writes have to be made available; earlier reads need no more than the stage
    // ordering.
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // Ignoring both families makes this a layout change without any transfer of queue ownership.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, levels, 0, layers};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
}

} // namespace render::gpu
