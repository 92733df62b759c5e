// The program's fixed palette and the colours of each codec family's format tag.
#pragma once

#include <array>
#include <optional>

#include "theme/codec_family.hpp"
#include "view/color.hpp"

namespace theme {

using view::Color;

/// The colours of one codec family's format tag; figures beside a hi-res tag use `hiResInk` on `hiResTint`,
/// or the palette's lime and lime tint when the family has none of its own.
struct FxCap {
  Color fill;
  Color ink;
  std::optional<Color> hiResInk;
  std::optional<Color> hiResTint;
  friend bool operator==(const FxCap&, const FxCap&) = default;
};

struct FxColors {
  Color base = 0xFF0F0E12;
  Color window = 0xFF0B0A0E;
  Color panel = 0xFF16151A;
  Color raised = 0xFF1D1C22;
  Color hover = 0xFF28262E;
  Color hairline = 0xFF24222A;
  Color border = 0xFF35333C;
  Color text = 0xFFEFEDF3;
  Color muted = 0xFFA9A6B1;
  Color faint = 0xFF8C8995;
  Color accent = 0xFF7C4DFF;
  Color onAccent = 0xFFFFFFFF;
  Color accentSoft = 0xFFA68BFF;
  /// The focus ring's band, and the dark hairlines on both its sides that keep it readable on a bright cover.
  Color focusRing = 0xFFA68BFF;
  Color focusRingEdge = 0xE60B0A0E;
  Color love = 0xFFF37296;
  // lime, limeFill and limeMark share a value but stay apart: each view takes the one its role names.
  Color lime = 0xFFEFFF3D;
  Color limeTint = 0x1AEFFF3D;
  Color limeFill = 0xFFEFFF3D;
  Color limeInk = 0xFF0B0614;
  Color limeMark = 0xFFEFFF3D;
  Color warn = 0xFFFFB199;
  Color danger = 0xFFFF6B6B;
  Color shadow = 0x99000000;

  /// The tag colours of a family (every family has one).
  const FxCap& cap(CodecFamily family) const { return caps[static_cast<std::size_t>(family)]; }
  /// The ink and fill of the figures beside a hi-res tag of the family.
  Color hiResInk(CodecFamily family) const { return cap(family).hiResInk.value_or(lime); }
  Color hiResTint(CodecFamily family) const { return cap(family).hiResTint.value_or(limeTint); }

  /// In the order of CodecFamily.
  std::array<FxCap, 8> caps = {{
      {0xFF4FD6C0, 0xFF0B0614, Color(0xFF4FD6C0), Color(0x1A4FD6C0)},  // flac
      {0xFF7DB7FF, 0xFF0B0614, {}, {}},                                // alac
      {0xFFDCC8A0, 0xFF0B0614, {}, {}},                                // pcm
      {0xFFF49BC6, 0xFF0B0614, {}, {}},                                // dsd
      {0xFFFFA35C, 0xFF0B0614, {}, {}},                                // mp3
      {0xFFFF7A73, 0xFF0B0614, {}, {}},                                // aac
      {0xFF8FD687, 0xFF0B0614, {}, {}},                                // ogg
      {0xFFA9A6B1, 0xFF0B0614, {}, {}},                                // other
  }};

  friend bool operator==(const FxColors&, const FxColors&) = default;
};

}  // namespace theme
