// A glassy red prism standing in the dark, slowly turning, with a soft glow around it.
// params: 0-1 size in px, 2-10 rotation (row by row), 11 opacity, 12 light, 13 half height, 14 half width,
// 15 bevel, 16 camera distance, 17 scene units per px, 18 exposure, 19-27 three reds (deep, mid, light).

mat3 turn() {
  return mat3(params[2], params[5], params[8], params[3], params[6], params[9], params[4], params[7], params[10]);
}

float prism(vec3 p) {
  // A triangle in the xz plane, extruded along y, with rounded edges.
  float halfHeight = params[13];
  float halfWidth = params[14];
  float bevel = params[15] * 0.12;
  vec3 q = abs(p);
  float tri = max(q.x * 0.866025 + p.z * 0.5, -p.z) - halfWidth;
  float d = max(tri, q.y - halfHeight);
  return d - bevel;
}

// Seen a little from above and from the side, so that its top and two faces show.
mat3 tilt() {
  float a = 0.75;
  float b = 0.62;
  mat3 pitch = mat3(1.0, 0.0, 0.0, 0.0, cos(a), sin(a), 0.0, -sin(a), cos(a));
  mat3 yaw = mat3(cos(b), 0.0, -sin(b), 0.0, 1.0, 0.0, sin(b), 0.0, cos(b));
  return yaw * pitch;
}

float scene(vec3 p) { return prism(turn() * tilt() * p); }

vec3 normalAt(vec3 p) {
  vec2 e = vec2(0.002, 0.0);
  return normalize(vec3(scene(p + e.xyy) - scene(p - e.xyy), scene(p + e.yxy) - scene(p - e.yxy),
                        scene(p + e.yyx) - scene(p - e.yyx)));
}

void main() {
  vec2 size = vec2(max(params[0], 1.0), max(params[1], 1.0));
  float opacity = params[11];
  float light = params[12];
  float exposure = params[18];
  vec3 deep = vec3(params[19], params[20], params[21]);
  vec3 mid = vec3(params[22], params[23], params[24]);
  vec3 bright = vec3(params[25], params[26], params[27]);

  vec2 px = (uv - 0.5) * size * params[17];
  vec3 ro = vec3(0.0, 0.0, -params[16]);
  vec3 rd = normalize(vec3(px * 0.42, 1.0));

  float t = 0.0;
  float nearest = 1e3;
  bool hit = false;
  for (int i = 0; i < 72; i++) {
    float d = scene(ro + rd * t);
    nearest = min(nearest, d);
    if (d < 0.001) {
      hit = true;
      break;
    }
    t += d;
    if (t > 8.0) break;
  }

  vec3 col = vec3(0.0);
  float alpha = 0.0;
  if (hit) {
    vec3 p = ro + rd * t;
    vec3 n = normalAt(p);
    vec3 key = normalize(vec3(-0.5, 0.7, -0.6));
    float diffuse = max(dot(n, key), 0.0);
    float rim = pow(1.0 - max(dot(n, -rd), 0.0), 3.0);
    float spec = pow(max(dot(reflect(rd, n), key), 0.0), 32.0);
    // Each face of the glass takes one of the reds by which way it faces in the prism's own frame.
    vec3 own = turn() * tilt() * n;
    float side = atan(own.z, own.x) / 6.28318 + 0.5;
    vec3 face = side < 0.333 ? mid * 0.8 : side < 0.667 ? mid * 1.1 : bright;
    face = mix(face, bright, smoothstep(0.6, 0.95, abs(own.y)));
    col = face * (0.55 + 0.6 * diffuse * light) + bright * rim * 0.8 + vec3(1.0, 0.9, 0.9) * spec * 0.7;
    col *= exposure;
    alpha = 1.0;
  }
  // The glow around the edges, strongest close to the glass.
  float glow = exp(-max(nearest, 0.0) * 9.0) * 0.55;
  if (!hit) col = mix(deep, mid, glow);
  alpha = max(alpha, glow);
  gl_FragColor = vec4(clamp(col, 0.0, 1.0), clamp(alpha * opacity, 0.0, 1.0));
}
