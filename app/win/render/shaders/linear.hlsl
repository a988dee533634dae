// A half-float linear-light page over the fill.
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float4 page = image.Sample(linearSampler, uv);
  float3 f;
  FILL_AT(f, pos);
  if (hdr > 0.0) {
    TO_LINEAR(f);
    f = f * white;
  }
  return float4(page.rgb * white + f * (1.0 - page.a), 1.0);
}
