// Images, samplers, material kinds and materials, and the descriptor sets they are read through.
#include "render/gpu/renderer_impl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace render::gpu {

// ---- images and samplers -------------------------------------------------

std::expected<ImageId, GpuError> Renderer::create_image(const ImageData& data)
{
    impl_->settle();
    auto image = upload_image(impl_->dev, data);
    if (!image)
        return std::unexpected(image.error());
    // One counter, take_id(), numbers images, material kinds, pass kinds and materials alike.
    const ImageId id{impl_->take_id()};
    impl_->images.emplace(id.value, *image);
    return id;
}

// Unknown ids are ignored. The three built-in images are refused, because texture_info and
// lightmap_set fall back on them and look them up without a check for absence.
void Renderer::destroy_image(ImageId id)
{
    impl_->settle();
    if (id == impl_->white || id == impl_->white_cube || id == impl_->black)
        return;
    const auto found = impl_->images.find(id.value);
    if (found == impl_->images.end())
        return;
    // The wait has to come first: a submitted frame may still read the image, and the descriptor
    // sets released and rewritten below must not be in use either.
    impl_->wait_gpu();
    gpu::destroy_image(impl_->dev, found->second);
    // The entry must be gone before the materials are rewritten, as texture_info picks the
    // fallback only when its look-up in images fails.
    impl_->images.erase(found);
    impl_->forget_lightmap_set(id);
    impl_->rewrite_materials_using(id);
}

// Points the descriptors of materials that read this image at whatever its id resolves to now. The
// values keep the old id, so each later rewrite resolves it afresh. The GPU must be done with the
// sets.
void Renderer::Impl::rewrite_materials_using(ImageId image)
{
    for (auto& [id, material] : materials) {
        const bool uses = std::ranges::any_of(material.values, [&](const BindingValue& value) {
            const auto* texture = std::get_if<TextureBinding>(&value);
            return texture && texture->image == image;
        });
        if (uses) {
            // The desc repeats the material's own state, so only the resolved descriptors can
            // differ. These values passed write_material's checks when they were stored, which is
            // why the result is dropped.
            const MaterialDesc desc{material.kind, material.values, material.key, material.sort_bias};
            (void)write_material(material, kinds.at(material.kind.value), desc);
        }
    }
}

SamplerId Renderer::sampler(const SamplerDesc& desc)
{
    impl_->settle();
    return impl_->sampler_id(desc);
}

ImageId Renderer::fallback_image() const
{
    return impl_->white;
}

ImageId Renderer::fallback_cube() const
{
    return impl_->white_cube;
}

// ---- materials -------------------------------------------------------------

void Renderer::set_shader_library(std::string_view marker, std::string text)
{
    impl_->settle();
    // A marker has one entry at most: setting it again replaces the text. Kinds are handed the
    // libraries when they are registered, so a kind's libraries have to be set before it.
    for (ShaderLibrary& library : impl_->libraries)
        if (library.marker == marker) {
            library.text = std::move(text);
            return;
        }
    impl_->libraries.push_back({std::string{marker}, std::move(text)});
}

std::expected<MaterialKindId, GpuError> Renderer::register_material_kind(const MaterialKindDesc& desc)
{
    impl_->settle();
    auto kind = create_material_kind(impl_->dev, desc, impl_->libraries, impl_->options.prebuilt_shaders,
                                     impl_->view_layout, impl_->lightmap_layout, impl_->vertex_module);
    if (!kind)
        return std::unexpected(kind.error());
    // Reads the kind before the move below empties it.
    impl_->note_compiled(kind->compiled_now, desc.name + ".frag");
    const MaterialKindId id{impl_->take_id()};
    impl_->kinds.emplace(id.value, std::move(*kind));
    return id;
}

std::expected<PostPassKindId, GpuError> Renderer::register_post_pass_kind(const PostPassKindDesc& desc)
{
    impl_->settle();
    auto kind = create_post_kind(impl_->dev, desc, impl_->libraries, impl_->options.prebuilt_shaders,
                                 impl_->post_layout);
    if (!kind)
        return std::unexpected(kind.error());
    impl_->note_compiled(kind->compiled_now, desc.name + ".frag");
    const PostPassKindId id{impl_->take_id()};
    impl_->post_kinds.emplace(id.value, std::move(*kind));
    return id;
}

ImageId Renderer::black_image() const
{
    return impl_->black;
}

// The lightmap set of an image, made on first use (the black image when the
// image is unknown).
VkDescriptorSet Renderer::Impl::lightmap_set(ImageId image)
{
    // A sampled offscreen target (a preview's picture) reads its resolved colour.
    const auto sampled = target_images.find(image.value);
    // Unknown ids become the black image's id before the cache look-up, so they all share its one
    // set instead of caching a set each.
    if (sampled == target_images.end() && !images.contains(image.value))
        image = black;
    if (const auto found = lightmap_sets.find(image.value); found != lightmap_sets.end())
        return found->second.second;
    auto set = descriptors.allocate(lightmap_layout);
    // Nothing is cached on failure, so the next call for this image tries again.
    if (!set)
        return VK_NULL_HANDLE;
    // The look-up cannot miss: the id is either known or has been changed to black, which
    // destroy_image refuses to remove.
    const VkImageView view = sampled != target_images.end() ? targets.at(sampled->second.value).resolve.view
                                                            : images.at(image.value).view;
    const VkDescriptorImageInfo info{lightmap_sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set->second;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(dev.device, 1, &write, 0, nullptr);
    // Keeps the pool beside the set, since forget_lightmap_set needs both to give the set back.
    lightmap_sets.emplace(image.value, *set);
    return set->second;
}

// Does nothing for an image that had no set made. The set is released at once, so no frame in
// flight may still use it; destroy_image waits before it calls this.
void Renderer::Impl::forget_lightmap_set(ImageId image)
{
    if (const auto found = lightmap_sets.find(image.value); found != lightmap_sets.end()) {
        descriptors.release(found->second.first, found->second.second);
        lightmap_sets.erase(found);
    }
}

// An id is the entry's index plus one, which leaves 0 to mean no sampler: the entry at index 2 has
// id 3, and texture_info reads it back at 3 - 1. Entries are only appended here, so ids given out
// earlier keep their meaning. Equal descs get the same id.
SamplerId Renderer::Impl::sampler_id(const SamplerDesc& desc)
{
    for (std::size_t i = 0; i < samplers.size(); ++i)
        if (samplers[i].first == desc)
            return SamplerId{static_cast<std::uint32_t>(i + 1)};
    samplers.emplace_back(desc, create_sampler(dev, desc));
    return SamplerId{static_cast<std::uint32_t>(samplers.size())};
}

namespace {

// The sampler state an image is read with, with what cannot change what the
// image gives made alike: the third address mode of a 2D image, the filter
// between the levels of an image with one. Lavapipe builds a shader variant
// for each set of sampler states a pipeline's draws bind, so materials that
// differ only there would each cost one (a third of a second apiece).
SamplerDesc effective_sampler(SamplerDesc desc, bool cube, std::uint32_t mip_levels)
{
    // Two descs for a 2D image that differ only in address_w come out equal here, so sampler_id
    // gives both the same entry.
    if (!cube)
        desc.address_w = AddressMode::ClampToEdge;
    if (mip_levels <= 1)
        desc.mip = Filter::Linear;
    return desc;
}

} // namespace

// Resolves a binding in three steps: a sampled target's picture, then an image of the right shape,
// then the white fallback of that shape. It has no failure result, so a material with a missing
// image can still be drawn. The sampler list must not be empty.
VkDescriptorImageInfo Renderer::Impl::texture_info(const TextureBinding& binding, BindingKind kind)
{
    const ImageId fallback = kind == BindingKind::TextureCube ? white_cube : white;
    // An unset or out-of-range sampler id means the first sampler. The desc is held by value
    // because sampler_of can append to the list while it is still needed.
    const SamplerDesc asked = binding.sampler && binding.sampler.value <= samplers.size()
                                  ? samplers[binding.sampler.value - 1].first
                                  : samplers.front().first;
    const auto sampler_of = [&](const GpuImage& image) {
        return samplers[sampler_id(effective_sampler(asked, image.layers == 6, image.mip_levels)).value - 1].second;
    };
    // Only a 2D binding can read a target. A cube binding that names one goes on to the look-up
    // below.
    if (const auto sampled = target_images.find(binding.image.value);
        sampled != target_images.end() && kind == BindingKind::Texture2D) {
        const Target& target = targets.at(sampled->second.value);
        return {sampler_of(target.resolve), target.resolve.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    }
    auto image = images.find(binding.image.value);
    // Six layers mark a cube. A 2D image in a cube binding, or the reverse, counts as missing,
    // because the view has to be of the type the shader declares.
    const bool matches = image != images.end() && (image->second.layers == 6) == (kind == BindingKind::TextureCube);
    if (!matches)
        image = images.find(fallback.value);
    return {sampler_of(image->second), image->second.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

// Fills the material's existing set and uniform block in place, so the GPU must not be reading
// them. Uniform bytes are copied as the loop goes; the descriptors, key, sort bias and stored
// values change only once every binding has passed its check.
std::expected<void, GpuError> Renderer::Impl::write_material(GpuMaterial& material, const MaterialKind& kind,
                                                             const MaterialDesc& desc)
{
    const auto& bindings = kind.desc.bindings;
    if (desc.values.size() != bindings.size())
        return std::unexpected(GpuError{fmt::format("material of kind {} has {} values for {} bindings",
                                                    kind.desc.name, desc.values.size(), bindings.size())});
    std::vector<VkWriteDescriptorSet> writes;
    // Sized in full beforehand: the writes keep pointers to these elements until
    // vkUpdateDescriptorSets, and growing the vectors would leave them dangling.
    std::vector<VkDescriptorBufferInfo> buffer_infos(bindings.size());
    std::vector<VkDescriptorImageInfo> image_infos(bindings.size());
    for (std::uint32_t i = 0; i < bindings.size(); ++i) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = material.set;
        write.dstBinding = binding_number(kind.desc, i);
        write.descriptorCount = 1;
        if (bindings[i].kind == BindingKind::Uniform) {
            const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&desc.values[i]);
            // Fewer bytes than the binding holds are accepted and the rest reads as zero: 12 bytes
            // for a 16-byte uniform leave the last 4 zero.
            if (!bytes || bytes->size() > bindings[i].uniform_size)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs at most {} "
                                                            "uniform bytes", kind.desc.name, i,
                                                            bindings[i].uniform_size)});
            std::uint8_t* dst = material.uniforms.mapped + material.uniform_offsets[i];
            std::memset(dst, 0, bindings[i].uniform_size);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!bytes->empty())
                std::memcpy(dst, bytes->data(), bytes->size());
            // The mapped pointer already starts at this material's block, but the descriptor
            // counts from the start of the buffer. With the block at 1024 and the uniform at 256,
            // the bytes go to mapped + 256 and the descriptor says 1280.
            buffer_infos[i] = {material.uniforms.buffer, material.uniforms.offset + material.uniform_offsets[i],
                               bindings[i].uniform_size};
            write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            write.pBufferInfo = &buffer_infos[i];
        } else {
            const auto* texture = std::get_if<TextureBinding>(&desc.values[i]);
            if (!texture)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs a texture",
                                                            kind.desc.name, i)});
            image_infos[i] = texture_info(*texture, bindings[i].kind);
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &image_infos[i];
        }
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(dev.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    material.key = desc.key;
    material.sort_bias = desc.sort_bias;
    // Skips copying the values onto themselves when the desc is built around the material's own.
    if (&material.values != &desc.values)
        material.values = desc.values;
    return {};
}

// Takes a uniform block, then a descriptor set, then fills both; each failure gives back what was
// taken before it. The id is taken last, so a failed call uses none up.
std::expected<MaterialId, GpuError> Renderer::create_material(const MaterialDesc& desc)
{
    impl_->settle();
    const auto kind = impl_->kinds.find(desc.kind.value);
    if (kind == impl_->kinds.end())
        return std::unexpected(GpuError{"material of an unknown kind"});
    // texture_info falls back on the first sampler, so one has to exist before any material is
    // written.
    if (impl_->samplers.empty())
        sampler(SamplerDesc{});
    GpuMaterial material;
    material.kind = desc.kind;
    VkDeviceSize size = 0;
    const VkDeviceSize alignment = impl_->dev.properties.limits.minUniformBufferOffsetAlignment;
    for (const BindingDesc& binding : kind->second.desc.bindings) {
        // Textures get an offset too, so that uniform_offsets shares its index with the bindings.
        // With an alignment of 256, an 80-byte uniform, a texture and a 16-byte uniform get
        // offsets 0, 256 and 256, and the size ends at 512.
        material.uniform_offsets.push_back(size);
        if (binding.kind == BindingKind::Uniform)
            size = align_up(size + binding.uniform_size, alignment);
    }
    auto uniforms = impl_->uniform_arena.allocate(size);
    if (!uniforms)
        return std::unexpected(uniforms.error());
    material.uniforms = *uniforms;
    auto set = impl_->descriptors.allocate(kind->second.set_layout);
    if (!set) {
        impl_->uniform_arena.release(material.uniforms);
        return std::unexpected(set.error());
    }
    material.pool = set->first;
    material.set = set->second;
    if (auto ok = impl_->write_material(material, kind->second, desc); !ok) {
        impl_->uniform_arena.release(material.uniforms);
        impl_->descriptors.release(material.pool, material.set);
        return std::unexpected(ok.error());
    }
    const MaterialId id{impl_->take_id()};
    impl_->materials.emplace(id.value, std::move(material));
    return id;
}

std::expected<void, GpuError> Renderer::update_material(MaterialId id, const MaterialDesc& desc)
{
    impl_->settle();
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return std::unexpected(GpuError{"update of an unknown material"});
    // The set and the uniform block were made to the layout of the old kind, so another kind would
    // not fit them.
    if (desc.kind != found->second.kind)
        return std::unexpected(GpuError{"a material cannot change its kind"});
    // The set and its uniform bytes are overwritten in place, and a frame in flight may still read
    // them.
    impl_->wait_gpu();
    found->second.asked_ahead = 0; // its pipeline may be another now
    found->second.effects_asked_ahead = false;
    return impl_->write_material(found->second, impl_->kinds.at(desc.kind.value), desc);
}

void Renderer::destroy_material(MaterialId id)
{
    impl_->settle();
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return;
    // The block and the set can be handed out again once released, so the GPU has to be done with
    // them first.
    impl_->wait_gpu();
    impl_->uniform_arena.release(found->second.uniforms);
    impl_->descriptors.release(found->second.pool, found->second.set);
    impl_->materials.erase(found);
}

} // namespace render::gpu
