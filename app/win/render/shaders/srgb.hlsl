// An 8-bit premultiplied sRGB page over the fill.
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float4 page = image.Sample(linearSampler, uv);
  float3 f;
  FILL_AT(f, pos);
  float3 c = page.rgb + f * (1.0 - page.a);
  if (hdr > 0.0) {
    TO_LINEAR(c);
    c = c * white;
  }
  return float4(c, 1.0);
}
