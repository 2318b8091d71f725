// se_list_text.h - list texts made from a numeric range, at compile time, for DT_ENUM pins
// (a list text: labels split by ',', each "label" or "label=value"; a label without a value is
// the one before it plus one, and the first is 0). Header-only, standard library free.
#ifndef SE_LIST_TEXT_H
#define SE_LIST_TEXT_H

#include <stdint.h>

namespace se {

// RangeList<First, Last, FirstValue>::text is the list whose labels are the decimal numbers
// First to Last and whose values count up from FirstValue (First when not given):
//   RangeList<-24, 24>::text       "-24=-24,-23,...,24"     (label n is the value n)
//   RangeList<1, 16, 0>::text      "1,2,...,16"             (label n is the value n - 1)
// The "=value" is written on the first label only, and not at all when it is 0.
namespace detail {

constexpr int32_t DecimalLength(int32_t v) {
    int32_t n = v < 0 ? 2 : 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++n;
    return n;
}

constexpr int32_t RangeListLength(int32_t first, int32_t last, int32_t first_value) {
    int32_t n = first_value != 0 ? 1 + DecimalLength(first_value) : 0;
    for (int32_t v = first; v <= last; ++v) n += DecimalLength(v) + 1;  // label and ',' or NUL
    return n;
}

template <int32_t N>
struct ListText {
    char c[N];
};

constexpr void WriteDecimal(char* out, int32_t* at, int32_t v) {
    if (v < 0) {
        out[(*at)++] = '-';
        v = -v;
    }
    int32_t digits = DecimalLength(v);
    for (int32_t i = digits - 1; i >= 0; --i, v /= 10) out[*at + i] = char('0' + v % 10);
    *at += digits;
}

template <int32_t N>
constexpr ListText<N> MakeRangeList(int32_t first, int32_t last, int32_t first_value) {
    ListText<N> t{};
    int32_t at = 0;
    for (int32_t v = first; v <= last; ++v) {
        if (v != first) t.c[at++] = ',';
        WriteDecimal(t.c, &at, v);
        if (v == first && first_value != 0) {
            t.c[at++] = '=';
            WriteDecimal(t.c, &at, first_value);
        }
    }
    t.c[at] = '\0';
    return t;
}

}  // namespace detail

template <int32_t First, int32_t Last, int32_t FirstValue = First>
struct RangeList {
    static_assert(First <= Last, "a list has at least one label");
    static_assert(FirstValue >= -32768 && FirstValue + (Last - First) <= 32767,
                  "list values are signed 16-bit");
    static constexpr detail::ListText<detail::RangeListLength(First, Last, FirstValue)> storage =
        detail::MakeRangeList<detail::RangeListLength(First, Last, FirstValue)>(First, Last,
                                                                                FirstValue);
    static constexpr const char* text = storage.c;
};

}  // namespace se

#endif  // SE_LIST_TEXT_H
