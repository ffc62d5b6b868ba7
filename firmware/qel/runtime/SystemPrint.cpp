// The runtime's formatter: the printf family of the System module.
//
// One pass over the format; numbers are built backwards in a 16-byte scratch area on the
// stack, one division per digit. Output goes through putchar, which always keeps the last
// byte of a buffer free for the terminator and counts what it drops, so the result is the
// whole output's length. The format is never read past its terminating NUL, also when it
// ends right after '%' or "%$".
#include <cstring>

#include "qel/runtime/SysMin.h"
#include "qel/runtime/System.h"
#include "qel/runtime/Text.h"

static constexpr qel_UInt kUnlimited = 0xFFFFFFFF;
static constexpr char kDigits[] = "0123456789abcdef";

void qel_runtime_System_putchar__I(char** bufp, char c, qel_UInt* remaining)
{
    if (*remaining <= 1) return;
    --*remaining;
    if (*bufp) {
        *(*bufp)++ = c;
    } else if (qel_runtime_SysMin_ready__E()) {
        qel_runtime_SysMin_putch__E(c);
    }
}

char* qel_runtime_System_formatNum__I(char* end, qel_UInt value, qel_Int zpad, qel_Int base)
{
    // zpad never exceeds the scratch area (less the sign): the caller caps it.
    bool negative = false;
    if (base < 0) {
        base = -base;
        if (static_cast<qel_Int>(value) < 0) {
            value = 0u - value;
            --zpad;
            negative = true;
        }
    }
    char* p = end;
    qel_Int digits = 0;
    do {
        *--p = kDigits[value % static_cast<qel_UInt>(base)];
        value /= static_cast<qel_UInt>(base);
        ++digits;
    } while (value != 0);
    for (; digits < zpad; ++digits) *--p = '0';
    if (negative) *--p = '-';
    return p;
}

static qel_Int parse_number(qel_CString* fmt)
{
    qel_Int n = 0;
    while (**fmt >= '0' && **fmt <= '9') n = n * 10 + (*(*fmt)++ - '0');
    return n;
}

// The output limit the extension works within: the room left, or the precision + 1.
static qel_Int extension_limit(qel_Int precis, qel_UInt remaining)
{
    if (precis < 0 || static_cast<qel_UInt>(precis) >= remaining) return static_cast<qel_Int>(remaining);
    return precis + 1;
}

static void pad(char** bufp, qel_Int count, qel_UInt* remaining, qel_Int* total)
{
    for (; count > 0; --count, ++*total) qel_runtime_System_putchar__I(bufp, ' ', remaining);
}

qel_Int qel_runtime_System_doPrint__I(char* buf, qel_UInt size, qel_CString fmt, va_list* va, qel_Bool aFlag)
{
    if (!fmt) return 0;
    char* out = buf;
    qel_UInt remaining = size;
    qel_Int total = 0;
    char scratch[qel_runtime_System_scratchSize];

    while (*fmt) {
        char c = *fmt++;
        if (c != '%') {
            qel_runtime_System_putchar__I(&out, c, &remaining);
            ++total;
            continue;
        }
        qel_runtime_System_ParseData p = {0, qel_FALSE, qel_FALSE, -1, 0, 0, scratch + sizeof scratch, aFlag, nullptr};
        bool zero = false;
        if (*fmt == '-') {
            p.lJust = qel_TRUE;
            ++fmt;
        }
        if (*fmt == '0') {
            zero = true;
            ++fmt;
        }
        if (*fmt == '*') {
            p.width = va_arg(*va, qel_Int);
            if (p.width < 0) {
                p.lJust = qel_TRUE;
                p.width = -p.width;
            }
            ++fmt;
        } else {
            p.width = parse_number(&fmt);
        }
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                p.precis = va_arg(*va, qel_Int);
                if (p.precis < 0) p.precis = 0;
                ++fmt;
            } else {
                p.precis = parse_number(&fmt);
            }
        }
        p.zpad = zero ? p.width : 0;
        if (*fmt == 'l' || *fmt == 'L') {
            p.lFlag = qel_TRUE;
            ++fmt;
        }
        if (*fmt == '\0') break;   // a format that ends inside a conversion

        qel_Int base = 0;
        c = *fmt++;
        switch (c) {
        case 'd':
        case 'i': base = -10; break;
        case 'u': base = 10; break;
        case 'x': base = 16; break;
        case 'o': base = 8; break;
        case 'p':
        {
            char* digits = qel_runtime_System_formatNum__I(p.end, va_arg(*va, qel_UArg), 8, 16);
            *--digits = '@';
            p.ptr = digits;
            p.len = static_cast<qel_UInt>(p.end - p.ptr);
        }
            break;
        case 'c':
            scratch[0] = static_cast<char>(va_arg(*va, qel_UArg));
            p.ptr = scratch;
            p.len = 1;
            break;
        case 's':
            p.ptr = va_arg(*va, const char*);
            if (!p.ptr) p.ptr = "(null)";
            p.len = p.precis >= 0 ? static_cast<qel_UInt>(strnlen(p.ptr, static_cast<size_t>(p.precis)))
                                  : static_cast<qel_UInt>(std::strlen(p.ptr));
            break;
        default: {
            --fmt;   // the extension reads the conversion character itself
            // With no room left the extension still runs, into a one-byte sink, so it takes its
            // arguments and the conversions after it read their own.
            char sink = '\0';
            char* sinkAt = &sink;
            const bool room = remaining > 1;
            p.precis = extension_limit(p.precis, room ? remaining : 1);
            qel_Int res = qel_runtime_System_extendFxn__C(room ? &out : &sinkAt, &fmt, va, &p);
            if (res > 0) {
                total += res;
                if (out) remaining -= static_cast<qel_UInt>(res);
            }
            break;
        }
        }
        if (base != 0) {
            if (p.precis > p.zpad) p.zpad = p.precis;
            // The scratch area bounds a number's width; wider fields are padded with spaces.
            if (p.zpad > qel_runtime_System_scratchSize) p.zpad = qel_runtime_System_scratchSize;
            p.ptr = qel_runtime_System_formatNum__I(p.end, va_arg(*va, qel_UArg), p.zpad, base);
            p.len = static_cast<qel_UInt>(p.end - p.ptr);
        }

        const qel_Int padding = p.width - static_cast<qel_Int>(p.len);
        if (!p.lJust) pad(&out, padding, &remaining, &total);
        for (qel_UInt i = 0; i < p.len; ++i, ++total) qel_runtime_System_putchar__I(&out, p.ptr[i], &remaining);
        if (p.lJust) pad(&out, padding, &remaining, &total);
    }
    if (buf && size > 0) *out = '\0';
    return total;
}

qel_Int qel_runtime_System_printfExtend__I(char** bufp, qel_CString* fmt, va_list* va,
                                           qel_runtime_System_ParseData* parse)
{
    char c = *(*fmt)++;
    qel_Int res = 0;
    if (c == '$') {
        c = **fmt;
        if (c == '\0') {   // "%$" at the end: nothing to print, the format ends here
            parse->len = 0;
            return 0;
        }
        ++*fmt;
        bool done = true;
        switch (c) {
        case 'L': res = qel_runtime_Text_putLab__E(va_arg(*va, qel_runtime_Types_Label*), bufp, parse->precis); break;
        case 'F': {
            qel_runtime_Types_Site site = {0, nullptr, 0};
            site.file = va_arg(*va, qel_CString);
            site.line = va_arg(*va, qel_Int);
            res = qel_runtime_Text_putSite__E(&site, bufp, parse->precis);
            break;
        }
        case 'S': {
            qel_CString nested = va_arg(*va, qel_CString);
            char* at = *bufp;
            res = qel_runtime_System_doPrint__I(at, static_cast<qel_UInt>(parse->precis), nested, va, parse->aFlag);
            if (at) {
                if (parse->precis > 0 && res >= parse->precis) res = parse->precis - 1;
                *bufp += res;
            }
            break;
        }
        default: done = false; break;
        }
        if (done) {
            parse->len = 0;
            parse->width -= res;
            return res;
        }
    }
    if (c == 'f') {
        if (parse->aFlag) {
            (void)va_arg(*va, qel_UArg);
        } else {
            (void)va_arg(*va, double);
        }
    }
    // Any other character prints itself once.
    parse->ptr = *fmt - 1;
    parse->len = 1;
    return 0;
}

qel_Int qel_runtime_System_vsnprintf__E(char* buf, qel_UInt size, qel_CString fmt, va_list va)
{
    va_list ap;
    va_copy(ap, va);
    qel_Int n = qel_runtime_System_doPrint__I(buf, size, fmt, &ap, qel_FALSE);
    va_end(ap);
    return n;
}

static qel_Int print_to_ring(qel_CString fmt, va_list va, qel_Bool aFlag)
{
    if (!qel_runtime_SysMin_ready__E()) return -1;
    va_list ap;
    va_copy(ap, va);
    qel_Int n = qel_runtime_System_doPrint__I(nullptr, kUnlimited, fmt, &ap, aFlag);
    va_end(ap);
    return n;
}

qel_Int qel_runtime_System_printf_va__F(qel_CString fmt, va_list va)
{
    return print_to_ring(fmt, va, qel_FALSE);
}

qel_Int qel_runtime_System_vprintf__E(qel_CString fmt, va_list va)
{
    return print_to_ring(fmt, va, qel_FALSE);
}

qel_Int qel_runtime_System_aprintf_va__F(qel_CString fmt, va_list va)
{
    return print_to_ring(fmt, va, qel_TRUE);
}

qel_Int qel_runtime_System_avprintf__E(qel_CString fmt, va_list va)
{
    return print_to_ring(fmt, va, qel_TRUE);
}

qel_Int qel_runtime_System_printf__E(qel_CString fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    qel_Int n = print_to_ring(fmt, va, qel_FALSE);
    va_end(va);
    return n;
}

qel_Int qel_runtime_System_aprintf__E(qel_CString fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    qel_Int n = print_to_ring(fmt, va, qel_TRUE);
    va_end(va);
    return n;
}

const qel_runtime_System_ExtendFxn qel_runtime_System_extendFxn__C = qel_runtime_System_printfExtend__I;
