// The whole viewport as a four-vertex strip; the texture coordinate comes
// from the two rows of the tile's Orient block.
cbuffer Orient : register(b0) {
  float4 row0;
  float4 row1;
};

struct Corner {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

Corner main(uint id : SV_VertexID) {
  Corner o;
  float u = (float)(id & 1);
  float v = (float)(id >> 1);
  o.position = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
  float3 w = float3(u, v, 1.0);
  o.uv = float2(dot(row0.xyz, w), dot(row1.xyz, w));
  return o;
}
