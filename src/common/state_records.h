// A record type bound to the ledger record's field table: which member holds which field. The
// host's full record and the status app's narrower view both bind their members here, and every
// reader and writer of a record walks that binding, so a field is added to the table and to the
// binding of each type that keeps it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "common/json_struct.h"
#include "common/state_layout.h"

namespace pelvorn::layout {

template <class R, class M>
struct Member {
  using Record = R;
  using Type = M;
  size_t field;  // an index of JOB_RECORD_FIELDS
  M R::*ptr;
};
template <class R, class M>
constexpr Member<R, M> member(size_t field, M R::*ptr) {
  return {field, ptr};
}

// Right when the fields come in table order, each once, and each member has its field's type:
// std::string for a text, uint64_t for a number.
template <class... M>
constexpr bool binding_matches_table(const std::tuple<M...>& members) {
  return std::apply(
      [](const auto&... m) {
        size_t next = 0;
        bool ok = true;
        auto check = [&](const auto& one) {
          using Type = typename std::remove_cvref_t<decltype(one)>::Type;
          constexpr bool text = std::is_same_v<Type, std::string>;
          constexpr bool known_type = text || std::is_same_v<Type, uint64_t>;
          const bool in_order = one.field >= next && one.field < record_field::count;
          const FieldType type = text ? FieldType::Text : FieldType::U64;
          ok = ok && known_type && in_order && JOB_RECORD_FIELDS[one.field].type == type;
          next = one.field + 1;
        };
        (check(m), ...);
        return ok;
      },
      members);
}

// Calls f(field, value) for each bound member in table order; `value` is the member itself.
template <class... M, class R, class F>
void for_each_member(const std::tuple<M...>& members, R& record, F&& f) {
  std::apply([&](const auto&... m) { (f(JOB_RECORD_FIELDS[m.field], record.*(m.ptr)), ...); },
             members);
}

// The fields of the record's struct form: the bound members in table order, an optional field
// taking the member's default when its key or its trailing array value is absent.
template <const auto& Members, class R = typename std::tuple_element_t<
                                   0, std::remove_cvref_t<decltype(Members)>>::Record>
constexpr auto struct_fields() {
  constexpr size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Members)>>;
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return std::array<json::StructField<R>, n>{
        {json::StructField<R>{JOB_RECORD_FIELDS[std::get<I>(Members).field].name,
                              JOB_RECORD_FIELDS[std::get<I>(Members).field].optional,
                              &json::read_member<std::get<I>(Members).ptr, R>}...}};
  }
  (std::make_index_sequence<n>{});
}

}  // namespace pelvorn::layout
