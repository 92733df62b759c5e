// A deep starfield drifting toward the viewer, which rushes past in streaks while it surges.
// params: 0-1 size in px, 2 clock, 3-4 spare clocks, 5 density, 6 twinkle, 7 star size, 8 drift, 9 streak,
// 10 haze, 11 layers, 12 surge, 13 arrival fade, 14 opacity, 15 spin, 16 colour count, 17-28 four colours,
// 29-31 background.

float hash(vec2 p) {
  p = fract(p * vec2(233.34, 851.73));
  p += dot(p, p + 23.45);
  return fract(p.x * p.y);
}

float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x),
             u.y);
}

vec3 starColour(float r) {
  float count = clamp(params[16], 1.0, 4.0);
  float k = floor(r * count);
  if (k < 0.5) return vec3(params[17], params[18], params[19]);
  if (k < 1.5) return vec3(params[20], params[21], params[22]);
  if (k < 2.5) return vec3(params[23], params[24], params[25]);
  return vec3(params[26], params[27], params[28]);
}

// One layer of stars at `depth` (0 far, 1 near): a jittered grid, each cell holding one star.
vec3 layer(vec2 p, float depth, float seed) {
  float density = params[5];
  float twinkle = params[6];
  float size = params[7];
  float streak = params[9];
  float scale = mix(26.0, 2.5, depth);
  vec2 q = p * scale + seed * 17.0;
  vec2 cell = floor(q);
  vec3 col = vec3(0.0);
  for (int dy = -1; dy <= 1; dy++) {
    for (int dx = -1; dx <= 1; dx++) {
      vec2 c = cell + vec2(float(dx), float(dy));
      float r = hash(c + seed);
      if (r > density * 0.45) continue;
      vec2 at = c + vec2(hash(c * 1.7 + seed), hash(c * 2.3 + seed));
      vec2 d = q - at;
      // Surging stretches each star along the line from the centre, as if flown past.
      vec2 dir = normalize(p + vec2(0.0001));
      float along = dot(d, dir);
      float across = dot(d, vec2(-dir.y, dir.x));
      along /= 1.0 + streak * 14.0 * depth;
      float dist = length(vec2(along, across)) / scale;
      // Small and dim beside what is drawn over the field, so that they sit well behind it.
      float core = 0.65 * size * (0.5 + 0.8 * hash(c * 3.1 + seed)) / max(dist, 0.0004);
      float bright = core * core * 0.45 * mix(0.3, 1.0, depth);
      bright *= 1.0 - twinkle * 6.0 * sin(params[2] * (2.0 + 5.0 * r) + r * 40.0) * 0.5;
      col += starColour(hash(c * 5.9 + seed)) * min(bright, 0.85) * smoothstep(0.0, 0.15, depth) * smoothstep(1.0, 0.8, depth);
    }
  }
  return col;
}

void main() {
  vec2 size = vec2(max(params[0], 1.0), max(params[1], 1.0));
  float clock = params[2];
  float drift = params[8];
  float haze = params[10];
  float layers = clamp(params[11], 1.0, 8.0);
  float surge = params[12];
  float arrival = params[13];
  float opacity = params[14];
  vec3 background = vec3(params[29], params[30], params[31]);

  // Centred, aspect-true coordinates: the shorter side spans -0.5 to 0.5.
  vec2 p = (uv - 0.5) * size / min(size.x, size.y);
  float spin = params[15] + clock * drift * 0.5;
  p = mat2(cos(spin), -sin(spin), sin(spin), cos(spin)) * p;

  vec3 col = vec3(0.0);
  float travel = clock * (drift * 6.0 + surge * 0.9);
  for (int i = 0; i < 8; i++) {
    float fi = float(i);
    if (fi >= layers) break;
    float depth = fract(fi / layers + travel * 0.08);
    float zoom = mix(1.0, 0.12, depth);
    col += layer(p * zoom, depth, fi * 7.31 + floor(fi / layers + travel * 0.08) * 3.7);
  }

  // A faint haze of the star colours, densest toward the middle.
  float n = noise(p * 3.0 + clock * 0.02) * noise(p * 7.0 - clock * 0.015);
  vec3 mist = mix(vec3(params[23], params[24], params[25]), vec3(params[20], params[21], params[22]), n) *
              haze * 0.22 * n * smoothstep(0.9, 0.0, length(p));

  vec3 sky = background + (col + mist) * arrival;
  gl_FragColor = vec4(clamp(sky, 0.0, 1.0), opacity);
}
