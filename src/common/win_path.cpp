/*
 * Works on path text alone. root_length finds the root, and split_path uses it so that separators
 * inside the root are never trimmed or taken as the cut. Each join adds at most one backslash.
 */
#include "common/win_path.h"

namespace pelvorn {
namespace {

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_drive(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' &&
         ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

// Skips one component (up to the next separator) from i; returns the position of that separator
// or the end.
size_t skip_component(std::u16string_view p, size_t i) {
  while (i < p.size() && !is_sep(p[i])) ++i;
  return i;
}

}  // namespace

size_t root_length(std::u16string_view p) {
  size_t i = 0;
  if (p.substr(0, 4) == u"\\\\?\\") {
    i = 4;
    if (p.substr(4, 4) == u"UNC\\") {
      i = skip_component(p, 8);
      if (i < p.size()) i = skip_component(p, i + 1);
    } else {
      i = skip_component(p, 4);
    }
  } else if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    i = skip_component(p, 2);
    if (i < p.size()) i = skip_component(p, i + 1);
  } else if (is_drive(p)) {
    i = 2;
  } else {
    return is_sep(p.empty() ? u'x' : p[0]) ? 1 : 0;
  }
  return i < p.size() && is_sep(p[i]) ? i + 1 : i;
}

std::optional<SplitPath> split_path(std::u16string_view p) {
  size_t root = root_length(p);
  size_t end = p.size();
  while (end > root && is_sep(p[end - 1])) --end;
  if (end <= root) return std::nullopt;
  size_t cut = end;
  while (cut > root && !is_sep(p[cut - 1])) --cut;
  size_t parent_end = cut;
  while (parent_end > root && is_sep(p[parent_end - 1])) --parent_end;
  return SplitPath{std::u16string(p.substr(0, parent_end)),
                   std::u16string(p.substr(cut, end - cut))};
}

std::u16string join_path(const std::u16string& dir, std::u16string_view name) {
  std::u16string out = dir;
  bool bare_drive = dir.size() == 2 && is_drive(dir);
  if (!dir.empty() && !is_sep(dir.back()) && !bare_drive) out += u'\\';
  out += name;
  return out;
}

std::u16string join_relative(std::u16string_view folder, std::u16string_view relative) {
  std::u16string out(folder);
  // Unlike join_path, a bare drive still gets a backslash, so C: with x gives C:\x; an empty
  // folder with x gives x alone.
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out += u'\\';
  out += relative;
  return out;
}

}  // namespace pelvorn
