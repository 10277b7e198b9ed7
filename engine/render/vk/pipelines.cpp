// The renderer's graphics pipelines: one per geometry key (depth, culling,
// blending, the stencil reference bit) and one per modifier-volume pass and
// culling mode, made on first use through the pipeline cache and kept.

#include <array>

#include "render/vk/renderer.h"

namespace orvik::render::vk {

namespace {

// ISP culling modes 2 and 3; front faces are counter-clockwise.
VkCullModeFlags cull_mode(u32 culling) {
    // Only the low two bits count, so callers can pass a shifted key with other fields still above
    // them. Modes 0 and 1 both draw either face.
    switch (culling & 3) {
    case 2: return VK_CULL_MODE_FRONT_BIT;
    case 3: return VK_CULL_MODE_BACK_BIT;
    default: return VK_CULL_MODE_NONE;
    }
}

// Vulkan puts the reference on the left of the comparison: LESS_OR_EQUAL passes when (reference &
// compare_mask) <= (stencil & compare_mask). The write mask limits which bits any of the three
// operations can change.
VkStencilOpState stencil_state(VkStencilOp fail, VkStencilOp pass, VkStencilOp depth_fail, VkCompareOp compare,
                               u32 compare_mask, u32 write_mask, u32 reference) {
    VkStencilOpState s{};
    s.failOp = fail;
    s.passOp = pass;
    s.depthFailOp = depth_fail;
    s.compareOp = compare;
    s.compareMask = compare_mask;
    s.writeMask = write_mask;
    s.reference = reference;
    return s;
}

// What every pipeline of the renderer shares: two stages, dynamic viewport
// and scissor, fill, one sample, one colour attachment, subpass 0.
struct PipelineDesc {
    VkShaderModule vert = VK_NULL_HANDLE;
    VkShaderModule frag = VK_NULL_HANDLE;
    // Borrowed: it points to a local of the function that fills the description, so that local has
    // to live until build returns.
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    // Starts zeroed with depth and stencil tests off. Whoever fills the description has to set
    // sType, as build passes the struct straight to Vulkan.
    VkPipelineDepthStencilStateCreateInfo depth{};
    // The zeroed default has an empty write mask, so a pipeline touches no colour unless its maker
    // sets colorWriteMask. The modifier-volume passes that only mark the stencil depend on this.
    VkPipelineColorBlendAttachmentState attachment{};
};

// Turns a description into a pipeline, or a null handle when the driver refuses. It leaves error
// alone; the two lookup functions set it, each with its own text.
VkPipeline build(VkDevice device, VkPipelineCache cache, VkPipelineLayout layout, VkRenderPass render_pass,
                 const PipelineDesc& desc) {
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = desc.vert;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = desc.frag;
    stages[1].pName = "main";
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = desc.topology;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given. The rectangles are dynamic state, so a viewport and a scissor
    // have to be set in the command buffer before a draw with these pipelines.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &desc.attachment;
    const std::array<VkDynamicState, 2> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<u32>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<u32>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = desc.vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &desc.depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &pipeline) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pipeline;
}

constexpr VkColorComponentFlags kAllChannels =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

}  // namespace

// Looks the masked key up first and builds only on a miss. A failed build is not stored, so the
// next request for that key tries again. Without a context or layout the result is null and error
// stays as it was.
VkPipeline Renderer::pipeline_for(PipelineKey key) {
    key &= kKeyMask;
    const auto it = pipelines_.find(key);
    if (it != pipelines_.end()) return it->second;
    if (ctx_ == nullptr || layout_ == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    const VkPipeline pipeline = make_pipeline(key);
    if (pipeline == VK_NULL_HANDLE) {
        error = "vkCreateGraphicsPipelines failed";
        return VK_NULL_HANDLE;
    }
    pipelines_.emplace(key, pipeline);
    // Mirrors the map's size, so it counts geometry pipelines only; modifier-volume pipelines live
    // in their own map.
    pipelines = static_cast<u32>(pipelines_.size());
    return pipeline;
}

// Decodes the key into fixed state. modvol_ is read here too but is no part of the key, so a
// stored pipeline keeps the stencil setup chosen when it was made.
VkPipeline Renderer::make_pipeline(PipelineKey key) {
    // The first number of each row is the shader's input location. Locations, formats and
    // GpuVertex members have to change together with the geometry vertex shader.
    const std::array<VkVertexInputAttributeDescription, 5> attributes = {{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, x)},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(GpuVertex, u)},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, base)},
        {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, offset)},
        {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(GpuVertex, fog)},
    }};
    const VkVertexInputBindingDescription binding{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = static_cast<u32>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();

    PipelineDesc desc;
    desc.vert = geometry_vert_;
    desc.frag = geometry_frag_;
    desc.vertex_input = &input;
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    desc.cull = cull_mode(key >> kKeyCullShift);
    const bool blended = (key & kKeyBlend) != 0;
    desc.depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    desc.depth.depthTestEnable = VK_TRUE;
    desc.depth.depthWriteEnable = (key & kKeyDepthWrite) != 0 ? VK_TRUE : VK_FALSE;
    // The low three bits are the VkCompareOp value itself: 4 gives GREATER, 6 GREATER_OR_EQUAL.
    // Three bits cover exactly the eight core operations, so the cast cannot leave the enum.
    desc.depth.depthCompareOp = static_cast<VkCompareOp>(key & 7);
    if (modvol_ && !blended) {
        // Bit 7 of the stencil: whether the polygon now in front may be
        // darkened by a modifier volume.
        desc.depth.stencilTestEnable = VK_TRUE;
        // The write mask leaves the low bits alone: stencil 0x80 becomes 0x00 under a passing
        // polygon without kKeyStencil, and 0x80 again under one with it. A polygon that fails the
        // depth test changes nothing, so the bit follows the visible surface. Blended polygons
        // skip this block and leave the bit of what lies behind them.
        desc.depth.front = stencil_state(VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP,
                                         VK_COMPARE_OP_ALWAYS, 0, 0x80, (key & kKeyStencil) != 0 ? 0x80 : 0);
        desc.depth.back = desc.depth.front;
    }
    desc.attachment.colorWriteMask = kAllChannels;
    if (blended) {
        // Both indices are cut to 0-7 before the table lookup. The same pair serves colour and
        // alpha; for alpha, Vulkan takes the alpha component of a colour factor.
        const VkBlendFactor src = kSrcFactors[(key >> kKeySrcShift) & 7];
        const VkBlendFactor dst = kDstFactors[(key >> kKeyDstShift) & 7];
        desc.attachment.blendEnable = VK_TRUE;
        desc.attachment.srcColorBlendFactor = src;
        desc.attachment.dstColorBlendFactor = dst;
        desc.attachment.colorBlendOp = VK_BLEND_OP_ADD;
        desc.attachment.srcAlphaBlendFactor = src;
        desc.attachment.dstAlphaBlendFactor = dst;
        desc.attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    return build(ctx_->device, cache_, layout_, render_pass_, desc);
}

// Same scheme as pipeline_for, with a small key of its own. Null without an error text means there
// is no context or layout, or modifier volumes are off.
VkPipeline Renderer::modvol_pipeline(ModVol pass, u32 culling) {
    // Two low bits for culling, the pass above them: a pass of value 2 with culling 3 gives 11,
    // which make_modvol_pipeline splits back into 11 / 4 = 2 and 11 & 3 = 3.
    const u32 key = static_cast<u32>(pass) * 4 + (culling & 3);
    const auto it = modvol_pipelines_.find(key);
    if (it != modvol_pipelines_.end()) return it->second;
    if (ctx_ == nullptr || layout_ == VK_NULL_HANDLE || !modvol_) return VK_NULL_HANDLE;
    const VkPipeline pipeline = make_modvol_pipeline(key);
    if (pipeline == VK_NULL_HANDLE) {
        error = "vkCreateGraphicsPipelines failed (modifier volume)";
        return VK_NULL_HANDLE;
    }
    modvol_pipelines_.emplace(key, pipeline);
    return pipeline;
}

VkPipeline Renderer::make_modvol_pipeline(u32 key) {
    const ModVol pass = static_cast<ModVol>(key / 4);
    const VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    // Volume vertices are bare positions, three packed floats or 12 bytes each, not GpuVertex.
    const VkVertexInputBindingDescription binding{0, 3 * sizeof(f32), VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 1;
    input.pVertexAttributeDescriptions = &attribute;

    PipelineDesc desc;
    desc.vert = modvol_vert_;
    desc.frag = modvol_frag_;
    desc.vertex_input = &input;
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // The whole key can be passed because cull_mode keeps just the two culling bits.
    desc.cull = cull_mode(key);
    desc.depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Only the parity passes look at depth: a surface counts where it lies
    // in front of the scene.
    desc.depth.depthTestEnable = pass == ModVol::Parity || pass == ModVol::ParityLast ? VK_TRUE : VK_FALSE;
    desc.depth.depthWriteEnable = VK_FALSE;
    // Greater depth is nearer. The test is strict, so a surface at exactly the scene's depth does
    // not count. Passes with the depth test off ignore this.
    desc.depth.depthCompareOp = VK_COMPARE_OP_GREATER;
    desc.depth.stencilTestEnable = VK_TRUE;
    // Stencil bit 0x02 gathers the parity of the volume's surfaces in front
    // of the scene, bit 0x01 the inside result, bit 0x80 (the geometry's)
    // says whether a pixel may be shaded.
    switch (pass) {
    // Each surface in front of the scene flips bit 0x02: 0x80 becomes 0x82 after one and 0x80
    // again after two. An odd count therefore leaves the bit set. INVERT does not use the
    // reference.
    case ModVol::Parity:
        desc.depth.front = stencil_state(VK_STENCIL_OP_KEEP, VK_STENCIL_OP_INVERT, VK_STENCIL_OP_KEEP,
                                         VK_COMPARE_OP_ALWAYS, 0, 0x02, 0x02);
        break;
    // Sets the bit instead of flipping it, so one surface in front is enough and a second leaves
    // 0x82 as it is.
    case ModVol::ParityLast:
        desc.depth.front = stencil_state(VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP,
                                         VK_COMPARE_OP_ALWAYS, 0x02, 0x02, 0x02);
        break;
    // Passes when the low two bits are at least 1, then reduces them to 1. So 0x82 becomes 0x81, a
    // pixel already at 0x81 stays inside, and 0x80 stays outside. This adds the new volume to the
    // earlier result and clears the parity bit for the next one.
    case ModVol::Inside:
        desc.depth.front = stencil_state(VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_ZERO,
                                         VK_COMPARE_OP_LESS_OR_EQUAL, 0x03, 0x03, 0x01);
        break;
    // Keeps a pixel only when its low bits are exactly 1: inside so far and not in this volume.
    // 0x81 stays, while 0x83 and 0x82 both drop to 0x80.
    case ModVol::Outside:
        desc.depth.front = stencil_state(VK_STENCIL_OP_ZERO, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_ZERO,
                                         VK_COMPARE_OP_EQUAL, 0x03, 0x03, 0x01);
        break;
    // Needs both the inside bit and the geometry's bit. Every outcome zeroes the low two bits, so
    // overlapping triangles darken a pixel once and the next volume starts from a clean result.
    // Bit 0x80 is outside the write mask and survives.
    case ModVol::Shade:
        desc.depth.front = stencil_state(VK_STENCIL_OP_ZERO, VK_STENCIL_OP_ZERO, VK_STENCIL_OP_ZERO,
                                         VK_COMPARE_OP_EQUAL, 0x81, 0x03, 0x81);
        break;
    }
    // Either facing has to act alike. A zeroed back state would compare with NEVER, and back faces
    // would drop out of the count.
    desc.depth.back = desc.depth.front;
    if (pass == ModVol::Shade) {
        // Black at alpha 1 - shadow over the scene leaves shadow times it.
        desc.attachment.colorWriteMask = kAllChannels;
        desc.attachment.blendEnable = VK_TRUE;
        // With alpha 0.25, a scene value of 0.5 becomes 0 * 0.25 + 0.5 * 0.75 = 0.375.
        desc.attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        desc.attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        desc.attachment.colorBlendOp = VK_BLEND_OP_ADD;
        desc.attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        desc.attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        desc.attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    // Uses the same layout and render pass as the geometry pipelines, so both kinds can be bound
    // within one pass.
    return build(ctx_->device, cache_, layout_, render_pass_, desc);
}

}  // namespace orvik::render::vk
