// Shared by the pixel shaders: the Output block, the page texture, the
// sampler, the fill under transparent pixels and the sRGB decoding. Macros,
// since the compiler used at build time takes no calls to functions.
cbuffer Output : register(b1) {
  float white;
  float hdr;
  float padding0;
  float padding1;
  float4 background;
  float4 fill;
};

Texture2D image : register(t0);
SamplerState linearSampler : register(s0);

// The fill at a pixel position: a grey checker of fill.w pixels, else fill.rgb.
#define FILL_AT(out_, pos_)                                                    \
  out_ = fill.rgb;                                                             \
  if (fill.w != 0.0) {                                                         \
    float square_ = floor((pos_).x / fill.w) + floor((pos_).y / fill.w);       \
    float odd_ = square_ - 2.0 * floor(square_ * 0.5);                         \
    out_ = float3(0.8, 0.8, 0.8);                                              \
    if (odd_ > 0.5) out_ = float3(0.6, 0.6, 0.6);                              \
  }

// sRGB values to linear light, in place.
#define TO_LINEAR(c_)                                                          \
  {                                                                            \
    float3 above_ = saturate(((c_) - 0.04045) * 1.0e6);                        \
    float3 curve_ = pow(max(((c_) + 0.055) / 1.055, 0.0), 2.4);                \
    c_ = lerp((c_) / 12.92, curve_, above_);                                   \
  }
