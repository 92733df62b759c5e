// A soft, slowly drifting gradient through an artwork's palette, with a fine grain, over the page colour.
// params: 0-1 size in px, 2 time, 3 angle (radians), 4 warp, 5 softness, 6 grain, 7 drift, 8 strength,
// 9-11 base colour, 12 colour count (2-5), 13-27 five colours.

float hash(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x),
             u.y);
}

float fbm(vec2 p) {
  float v = 0.0;
  float a = 0.5;
  for (int i = 0; i < 4; i++) {
    v += a * noise(p);
    p = p * 2.03 + vec2(1.7, 9.2);
    a *= 0.5;
  }
  return v;
}

vec3 colour(float i) {
  if (i < 0.5) return vec3(params[13], params[14], params[15]);
  if (i < 1.5) return vec3(params[16], params[17], params[18]);
  if (i < 2.5) return vec3(params[19], params[20], params[21]);
  if (i < 3.5) return vec3(params[22], params[23], params[24]);
  return vec3(params[25], params[26], params[27]);
}

void main() {
  vec2 size = vec2(max(params[0], 1.0), max(params[1], 1.0));
  float t = params[2];
  float angle = params[3];
  float warp = params[4];
  float soft = params[5];
  float grain = params[6];
  float drift = params[7];
  float strength = clamp(params[8], 0.0, 1.0);
  vec3 base = vec3(params[9], params[10], params[11]);
  float count = clamp(params[12], 2.0, 5.0);

  // Aspect-true coordinates, top left at the origin, the longer side 1.
  vec2 p = vec2(uv.x, 1.0 - uv.y) * size / max(size.x, size.y);

  // Two layers of slow noise bend the bands.
  vec2 q = vec2(fbm(p * 2.2 + vec2(0.0, t * 0.35)), fbm(p * 2.2 + vec2(5.2, -t * 0.3) + 1.3));
  vec2 w = p + warp * 0.45 * (q - 0.5);

  // Position along the gradient, swaying gently.
  vec2 dir = vec2(cos(angle), sin(angle));
  float g = dot(w - vec2(0.5) * size / max(size.x, size.y), dir) * 1.15 + 0.5;
  g += drift * 0.22 * sin(t * 0.9 + w.x * 2.6 - w.y * 1.8);
  g = clamp(g, 0.0, 1.0);

  // Blend through the palette, darkest to lightest, with soft seams.
  float x = g * (count - 1.0);
  vec3 col = colour(0.0);
  for (int i = 1; i < 5; i++) {
    float fi = float(i);
    if (fi < count) col = mix(col, colour(fi), smoothstep(0.0, 1.0, clamp((x - fi + 1.0) / soft, 0.0, 1.0)));
  }

  // A wandering glow of the lightest colour.
  vec2 glowAt = vec2(0.28 + 0.18 * sin(t * 0.7), 0.35 + 0.15 * cos(t * 0.53)) * size / max(size.x, size.y);
  float glow = exp(-dot(w - glowAt, w - glowAt) * 7.0);
  col = mix(col, colour(count - 1.0), glow * 0.35);

  vec3 outColour = mix(base, col, strength);
  // Film grain, finer than the bands, that moves with time.
  float n = hash(gl_FragCoord.xy + fract(t * 7.0) * 113.0) - 0.5;
  outColour += n * grain * (0.25 + 0.5 * strength);
  gl_FragColor = vec4(clamp(outColour, 0.0, 1.0), 1.0);
}
