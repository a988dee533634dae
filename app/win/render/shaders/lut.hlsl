// An 8-bit page through its colour transform: un-premultiplied, looked up at
// the centres of the 33-point grid, premultiplied again over the fill.
Texture3D lut : register(t1);

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  float4 page = image.Sample(linearSampler, uv);
  float3 p = saturate(page.rgb / max(page.a, 1.0 / 65536.0));
  float3 t = lut.Sample(linearSampler, p * (32.0 / 33.0) + 0.5 / 33.0).rgb;
  float3 f;
  FILL_AT(f, pos);
  float3 c = t * page.a + f * (1.0 - page.a);
  if (hdr > 0.0) {
    TO_LINEAR(c);
    c = c * white;
  }
  return float4(c, 1.0);
}
