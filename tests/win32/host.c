/* The 32-bit Windows test host: loads vyko.dll at run time, calls the five
 * exports through __stdcall pointers found by their plain names, and decodes
 * a grey page it draws itself (Code 128, EAN-13 and a fixed QR Code symbol).
 * It is also linked against the import library, so the same process checks
 * that linking by name works. Prints one line per failed check and ends with
 * "win32: N passed, M failed"; exits 0 only when nothing failed. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vyko.h"

/* ==== The QR switch ========================================================
 * 1: a missed QR symbol fails. 0 makes it optional ("QR: not read" is
 * printed, and a read must still be right). */
#ifndef VYKO_HOST_EXPECT_QR
#define VYKO_HOST_EXPECT_QR 1
#endif

#if !defined(_WIN32) || defined(_WIN64)
#error "the win32 host is a 32-bit Windows program"
#endif

/* ---- Checks ---------------------------------------------------------------- */

static int gPassed, gFailed;

/* Counts one result. A passing check prints nothing, so the output shows failures and the few
   informational lines. */
static void check(int ok, const char *what) {
    if (ok) {
        ++gPassed;
    } else {
        ++gFailed;
        printf("FAILED: %s\n", what);
    }
}

/* Prints both codes before the FAILED line that check writes, so a mismatch can be diagnosed from
   the log. */
static void checkStatus(vyko_status got, vyko_status want, const char *what) {
    if (got != want) printf("  %s: status 0x%08lx, expected 0x%08lx\n", what, (unsigned long)got, (unsigned long)want);
    check(got == want, what);
}

/* ---- The exports, by name, with the exported convention ---------------------- */

typedef vyko_status(__stdcall *CreateFn)(vyko_handle *handleOut);
/* With __stdcall the callee removes its arguments, so these parameter lists must match the exports
   in number and size. A wrong one would leave the stack pointer off after the call. */
typedef vyko_status(__stdcall *DestroyFn)(vyko_handle handle);
typedef vyko_status(__stdcall *SetFn)(vyko_handle handle, uint32_t propertyId, vyko_value value);
/* The property decides what valueOut must point to: an int32_t for the version, a char buffer for
   the result data, eight int32_t for the corners. */
typedef vyko_status(__stdcall *GetFn)(vyko_handle handle, uint32_t propertyId, void *valueOut);
typedef vyko_status(__stdcall *DecodeFn)(vyko_handle handle, uintptr_t callbackArg);

/* Filled by loadLibrary before any other check runs and only read afterwards, which is why the
   second thread uses it without a lock. */
static struct {
    HMODULE module;
    CreateFn create;
    DestroyFn destroy;
    SetFn set;
    GetFn get;
    DecodeFn decode;
} gApi;

/* The lookup counts as a check of its own. It returns NULL for a missing export, and loadLibrary
   then reports failure. */
static FARPROC lookUp(const char *name) {
    FARPROC proc = GetProcAddress(gApi.module, name);
    char what[96];
    snprintf(what, sizeof what, "export %s found by name", name);
    check(proc != NULL, what);
    return proc;
}

/* Returns non-zero only when the library and all five exports were found. main relies on that,
   since the later checks call the pointers without testing them. */
static int loadLibrary(void) {
    gApi.module = LoadLibraryA("vyko.dll");
    check(gApi.module != NULL, "LoadLibraryA(\"vyko.dll\")");
    if (gApi.module == NULL) return 0;
    /* The step through void (*)(void) is the generic function pointer type, which lets GCC accept
       the cast without a function type warning. */
    gApi.create = (CreateFn)(void (*)(void))lookUp("vyko_Create");
    gApi.destroy = (DestroyFn)(void (*)(void))lookUp("vyko_Destroy");
    gApi.set = (SetFn)(void (*)(void))lookUp("vyko_Set");
    gApi.get = (GetFn)(void (*)(void))lookUp("vyko_Get");
    gApi.decode = (DecodeFn)(void (*)(void))lookUp("vyko_Decode");
    /* The exports carry no stdcall decoration. */
    check(GetProcAddress(gApi.module, "_vyko_Create@4") == NULL && GetProcAddress(gApi.module, "vyko_Create@4") == NULL,
          "no decorated export names");
    return gApi.create && gApi.destroy && gApi.set && gApi.get && gApi.decode;
}

/* ---- Who removes the arguments ---------------------------------------------
 * Pushes `count` 32-bit arguments right to left, calls `fn` and returns the
 * number of argument bytes the callee removed from the stack: all of them for
 * __stdcall, none for __cdecl. The stack pointer is restored either way. */
struct RawCall {
    /* The assembly below reads these fields at byte offsets 0, 4 and 8, so their order and 32-bit
       sizes must not change. */
    const void *fn;
    const uint32_t *args;
    int32_t count;
};

static int32_t bytesRemovedByCallee(const void *fn, const uint32_t *args, int32_t count, uint32_t *result) {
    struct RawCall call = {fn, args, count};
    uint32_t eax, left;
    /* The old stack pointer is kept in esi and the struct address in edi, because a callee
       preserves both registers under either convention. The loop counts ecx down, so the last
       argument is pushed first. After the call, edx gets esi - esp, the bytes still on the stack,
       and esp is restored. The memory clobber is needed because the callee reads args and writes
       through the pointers in it. */
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "movl 8(%%edi), %%ecx\n\t"
                     "movl 4(%%edi), %%edx\n\t"
                     "1:\n\t"
                     "testl %%ecx, %%ecx\n\t"
                     "jz 2f\n\t"
                     "decl %%ecx\n\t"
                     "pushl (%%edx,%%ecx,4)\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "call *(%%edi)\n\t"
                     "movl %%esi, %%edx\n\t"
                     "subl %%esp, %%edx\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=a"(eax), "=d"(left)
                     : "D"(&call)
                     : "ecx", "esi", "memory", "cc");
    *result = eax;
    /* With three arguments 12 bytes are pushed. A __stdcall callee leaves 0, giving 12; a __cdecl
       callee leaves 12, giving 0. */
    return 4 * count - (int32_t)left;
}

/* The five calls share one handle and build on each other: create fills it, set, get and decode
   use it, and destroy ends it. */
static void checkCallingConvention(void) {
    uint32_t result = 0;
    vyko_handle handle = 0;
    int32_t version = 0;
    uint32_t args[3];

    /* A pointer fits in one 32-bit argument slot because the host refuses to build as a 64-bit
       program. */
    args[0] = (uint32_t)(uintptr_t)&handle;
    check(bytesRemovedByCallee((const void *)gApi.create, args, 1, &result) == 4 && result == VYKO_STATUS_OK &&
              handle != 0,
          "vyko_Create is __stdcall (removes 4 bytes)");
    /* args[0] stays the handle for all remaining calls. Each call passes its own count, so
       leftovers in the higher slots are not pushed. */
    args[0] = handle;
    args[1] = VYKO_PROP_MAX_SYMBOLS;
    args[2] = 5;
    check(bytesRemovedByCallee((const void *)gApi.set, args, 3, &result) == 12 && result == VYKO_STATUS_OK,
          "vyko_Set is __stdcall (removes 12 bytes)");
    args[1] = VYKO_PROP_VERSION;
    args[2] = (uint32_t)(uintptr_t)&version;
    check(bytesRemovedByCallee((const void *)gApi.get, args, 3, &result) == 12 && result == VYKO_STATUS_OK &&
              version == VYKO_VERSION_NUMBER,
          "vyko_Get is __stdcall (removes 12 bytes)");
    args[1] = 0; /* no image described: nothing to decode */
    check(bytesRemovedByCallee((const void *)gApi.decode, args, 2, &result) == 8 && result == VYKO_STATUS_FAILED,
          "vyko_Decode is __stdcall (removes 8 bytes)");
    check(bytesRemovedByCallee((const void *)gApi.destroy, args, 1, &result) == 4 && result == VYKO_STATUS_OK,
          "vyko_Destroy is __stdcall (removes 4 bytes)");
}

/* ---- Handle lifecycle and fresh values ------------------------------------------ */

static void checkLifecycle(void) {
    /* handle starts at 0 because vyko_Create refuses a slot that already holds something. occupied
       is such a slot and must keep its value. */
    vyko_handle handle = 0, occupied = 0x1234;
    int32_t value = -1;

    checkStatus(gApi.create(NULL), VYKO_STATUS_NULL_POINTER, "vyko_Create(NULL)");
    checkStatus(gApi.create(&occupied), VYKO_STATUS_FAILED, "vyko_Create on a non-zero slot");
    check(occupied == 0x1234, "vyko_Create leaves a non-zero slot alone");
    checkStatus(gApi.destroy(0), VYKO_STATUS_NULL_POINTER, "vyko_Destroy(0)");
    checkStatus(gApi.set(0, VYKO_PROP_MAX_SYMBOLS, 4), VYKO_STATUS_BAD_HANDLE, "vyko_Set on handle 0");
    checkStatus(gApi.get(0, VYKO_PROP_VERSION, &value), VYKO_STATUS_BAD_HANDLE, "vyko_Get on handle 0");

    checkStatus(gApi.create(&handle), VYKO_STATUS_OK, "vyko_Create");
    check(handle != 0, "vyko_Create gives a non-zero handle");
    checkStatus(gApi.get(handle, VYKO_PROP_VERSION, NULL), VYKO_STATUS_NULL_POINTER, "vyko_Get into NULL");
    checkStatus(gApi.get(handle, 0x40002fffu, &value), VYKO_STATUS_UNKNOWN_PROPERTY, "vyko_Get of an unknown id");
    checkStatus(gApi.set(handle, VYKO_PROP_MAX_SYMBOLS, 0), VYKO_STATUS_BAD_VALUE, "vyko_Set max symbols 0");
    checkStatus(gApi.destroy(handle), VYKO_STATUS_OK, "vyko_Destroy");

    /* The destroyed handle is refused, not dereferenced. */
    checkStatus(gApi.destroy(handle), VYKO_STATUS_NULL_POINTER, "vyko_Destroy of a destroyed handle");
    /* The status depends on the function: a dead handle gives BAD_HANDLE from set and get,
       NULL_POINTER from destroy and FAILED from decode. The first three answer the same way for
       handle 0 above. */
    checkStatus(gApi.set(handle, VYKO_PROP_MAX_SYMBOLS, 4), VYKO_STATUS_BAD_HANDLE, "vyko_Set on a destroyed handle");
    checkStatus(gApi.get(handle, VYKO_PROP_VERSION, &value), VYKO_STATUS_BAD_HANDLE, "vyko_Get on a destroyed handle");
    checkStatus(gApi.decode(handle, 0), VYKO_STATUS_FAILED, "vyko_Decode on a destroyed handle");
}

/* Reads the defaults from a handle on which nothing has been set. threadBody also expects the 16
   for max symbols, so a changed default has to be updated there too. */
static void checkFreshValues(void) {
    static const struct {
        uint32_t id;
        int32_t expected;
        const char *what;
    } rows[] = {
        {VYKO_PROP_GET_MAX_SYMBOLS, 16, "fresh max symbols 16"},
        {VYKO_PROP_GET_DARK_THRESHOLD, 80, "fresh dark threshold 80"},
        {VYKO_PROP_GET_LIGHT_THRESHOLD, 150, "fresh light threshold 150"},
        {VYKO_PROP_GET_STACKED_THRESHOLD, 15, "fresh stacked threshold 15"},
        {VYKO_PROP_VERSION, 3306, "version 3306"},
    };
    vyko_handle handle = 0;
    size_t i;
    if (gApi.create(&handle) != VYKO_STATUS_OK) {
        check(0, "vyko_Create for the fresh values");
        return;
    }
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        /* A value that no row expects, so a call that reports success without writing anything
           still fails. */
        int32_t value = -12345;
        vyko_status status = gApi.get(handle, rows[i].id, &value);
        if (status != VYKO_STATUS_OK || value != rows[i].expected)
            printf("  property 0x%08lx: status 0x%08lx, value %ld\n", (unsigned long)rows[i].id, (unsigned long)status,
                   (long)value);
        check(status == VYKO_STATUS_OK && value == rows[i].expected, rows[i].what);
    }
    gApi.destroy(handle);
}

/* ---- Drawing: a grey page and symbols as module strings ---------------------- */

#define PAGE_WIDTH 640
#define PAGE_HEIGHT 400
/* The drawn sizes fit the page: Code 128 takes 165 modules, or 330 pixels, EAN-13 takes 113
   modules, or 226 pixels, and the QR symbol 21 modules, or 84 pixels. */
#define LINEAR_MODULE_PX 2
#define LINEAR_HEIGHT_PX 70
#define QR_MODULE_PX 4

/* Rows lie next to each other without gaps, so the decoder can be given the address of the first
   pixel and a stride of PAGE_WIDTH. */
static uint8_t gPage[PAGE_HEIGHT][PAGE_WIDTH];

typedef struct {
    int x0, y0, x1, y1; /* where the symbol's dark modules are, in pixels */
} Box;

/* Clips at the right and bottom edges only; x and y must not be negative. */
static void fillRect(int x, int y, int w, int h, uint8_t value) {
    int r, c;
    for (r = y; r < y + h && r < PAGE_HEIGHT; ++r)
        for (c = x; c < x + w && c < PAGE_WIDTH; ++c) gPage[r][c] = value;
}

/* Draws a row of modules ('1' dark) as bars starting at (x, y). */
static Box drawBars(const char *modules, int x, int y) {
    /* x1 and y1 lie one past the last pixel. The width counts every module in the string, so the
       quiet zones are inside the box: for Code 128 that is 20 white pixels on each side. */
    Box box = {x, y, x + (int)strlen(modules) * LINEAR_MODULE_PX, y + LINEAR_HEIGHT_PX};
    int i;
    for (i = 0; modules[i] != '\0'; ++i)
        if (modules[i] == '1') fillRect(x + i * LINEAR_MODULE_PX, y, LINEAR_MODULE_PX, LINEAR_HEIGHT_PX, 0);
    return box;
}

/* Appends modules as they stand ('1' dark). */
static char *appendModules(char *out, const char *modules) {
    size_t n = strlen(modules);
    /* Copies the terminator as well and returns its address, so the next append overwrites it. The
       caller provides the room. */
    memcpy(out, modules, n + 1);
    return out + n;
}

/* Appends the modules of a pattern of element widths, starting with a bar. */
static char *appendWidths(char *out, const char *widths) {
    /* Bars and spaces alternate, and each digit is a width in modules. "212222" becomes 11 0 11 00
       11 00, eleven modules in all. The result points at the terminator, as in appendModules. */
    int dark = 1;
    for (; *widths != '\0'; ++widths, dark = !dark) {
        int n;
        for (n = 0; n < *widths - '0'; ++n) *out++ = dark ? '1' : '0';
    }
    *out = '\0';
    return out;
}

/* Code 128 (ISO/IEC 15417): element widths bar, space, bar, space, bar, space
 * of the values 0 to 105, then the stop pattern. */
static const char *const CODE128_WIDTHS[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
/* Indexes into CODE128_WIDTHS, where a pattern's position is its symbol value. The table order
   therefore matters for the check character too. */
#define CODE128_START_B 104
#define CODE128_STOP 106
#define CODE128_QUIET_MODULES 10

/* Code set B: value = character - 32; the check character is the start value
 * plus each data value times its position, modulo 103. */
static void encodeCode128B(const char *text, char *out) {
    /* The start value enters the sum with weight 1, the same weight as the first character. */
    int32_t sum = CODE128_START_B;
    int i;
    memset(out, '0', CODE128_QUIET_MODULES);
    out = appendWidths(out + CODE128_QUIET_MODULES, CODE128_WIDTHS[CODE128_START_B]);
    for (i = 0; text[i] != '\0'; ++i) {
        /* The value indexes the table directly, so text may hold only characters from space to
           127. */
        int value = text[i] - 32;
        /* For "VYKO win32", V adds 54 * 1 and Y adds 57 * 2. With the start value the whole sum is
           2597, and 2597 % 103 = 22 is the check character. */
        sum += value * (i + 1);
        out = appendWidths(out, CODE128_WIDTHS[value]);
    }
    out = appendWidths(out, CODE128_WIDTHS[sum % 103]);
    out = appendWidths(out, CODE128_WIDTHS[CODE128_STOP]);
    /* The quiet zone starts on the terminator left by the last append, so the string has to be
       closed again after it. */
    memset(out, '0', CODE128_QUIET_MODULES);
    out[CODE128_QUIET_MODULES] = '\0';
}

/* EAN-13 (ISO/IEC 15420): set A patterns; set C is their complement and set B
 * the reverse of set C. The leading digit chooses A or B for the six digits of
 * the left half. */
static const char *const EAN_SET_A[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                          "0110001", "0101111", "0111011", "0110111", "0001011"};
/* Indexed by the leading digit, then by position in the left half. Each row starts with A. */
static const char *const EAN_LEFT_PARITY[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                                "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
#define EAN_LEFT_QUIET_MODULES 11
#define EAN_RIGHT_QUIET_MODULES 7

/* Derives all three sets from set A. For digit 0, A is 0001101, its complement C is 1110010, and B
   is C reversed, 0100111. Reading A from the end and inverting each module gives B in one step. */
static char eanModule(int digit, char set, int k) {
    char a = EAN_SET_A[digit][set == 'B' ? 6 - k : k];
    if (set == 'A') return a;
    return a == '1' ? '0' : '1'; /* set C; set B is set C read backwards */
}

static char *appendEanDigit(char *out, int digit, char set) {
    int k;
    for (k = 0; k < 7; ++k) *out++ = eanModule(digit, set, k);
    *out = '\0';
    return out;
}

/* Encodes the 12 digits of `digits` and the check digit it computes (weights
 * 1 and 3 from the left); writes that check digit to *check. */
static void encodeEan13(const char *digits, char *out, int *check) {
    int sum = 0, i;
    /* For 400638133393 the weighted sum is 89, and (10 - 9) % 10 gives 1. The outer % 10 turns 10
       into 0 when the sum is already a multiple of ten. */
    for (i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    *check = (10 - sum % 10) % 10;
    memset(out, '0', EAN_LEFT_QUIET_MODULES);
    out = appendModules(out + EAN_LEFT_QUIET_MODULES, "101");
    /* The leading digit has no modules of its own and is carried by the choice of sets. Here 4
       selects ABAABB for the digits 0, 0, 6, 3, 8, 1. */
    for (i = 1; i < 7; ++i) out = appendEanDigit(out, digits[i] - '0', EAN_LEFT_PARITY[digits[0] - '0'][i - 1]);
    out = appendModules(out, "01010");
    /* The right half uses set C throughout: five given digits, then the check digit. */
    for (i = 7; i < 12; ++i) out = appendEanDigit(out, digits[i] - '0', 'C');
    out = appendEanDigit(out, *check, 'C');
    out = appendModules(out, "101");
    memset(out, '0', EAN_RIGHT_QUIET_MODULES);
    out[EAN_RIGHT_QUIET_MODULES] = '\0';
}

/* QR Code, version 1, data "VYKO", made once with
 *   zint -b 58 --vers=1 -d "VYKO" --dump
 * and written with '#' for a dark module. */
static const char *const QR_VYKO[21] = {
    "#######...##..#######", "#.....#.#..##.#.....#", "#.###.#.#..#..#.###.#", "#.###.#.#.###.#.###.#",
    "#.###.#.##.##.#.###.#", "#.....#.#.#...#.....#", "#######.#.#.#.#######", ".........#.##........",
    "..#..#####.###.#####.", "...#.....#..####.#.#.", "##....####...####...#", "##..##..##.##..#...#.",
    ".....##.....#..##..#.", "........###..##...##.", "#######.####..#..##.#", "#.....#.#..#.#..#...#",
    "#.###.#....#.....####", "#.###.#..###.#.#.##..", "#.###.#.###.######.##", "#.....#....#..##.##.#",
    "#######...##...######"};
/* Both the number of rows in QR_VYKO and the length of each row; drawQr reads exactly this square. */
#define QR_MODULES 21

/* Draws no quiet zone, unlike the bar code strings. The symbol relies on white page around it, and
   at (420, 200) Code 128 ends 70 pixels to its left. */
static Box drawQr(int x, int y) {
    Box box = {x, y, x + QR_MODULES * QR_MODULE_PX, y + QR_MODULES * QR_MODULE_PX};
    int r, c;
    for (r = 0; r < QR_MODULES; ++r)
        for (c = 0; c < QR_MODULES; ++c)
            if (QR_VYKO[r][c] == '#') fillRect(x + c * QR_MODULE_PX, y + r * QR_MODULE_PX, QR_MODULE_PX, QR_MODULE_PX, 0);
    return box;
}

/* ---- The page and what it should give -------------------------------------------- */

#define CODE128_TEXT "VYKO win32"
#define EAN13_DIGITS "400638133393" /* check digit 1; reported without it */

/* Indexes gExpected and DecodeState.symbols. checkDecode loops from SYMBOL_CODE128 to SYMBOL_EAN13
   for the mandatory symbols, so QR has to stay outside that range. */
enum { SYMBOL_CODE128, SYMBOL_EAN13, SYMBOL_QR, SYMBOL_COUNT };

typedef struct {
    const char *name;
    uint32_t symbology;
    const char *data;
    Box box;
    int seen;   /* callbacks that matched it */
    /* Counts the matched deliveries whose corners were on the symbol, so it equals seen when all
       of them were right. */
    int rightCorners;
} Expected;

typedef struct {
    /* Lets onSymbol recognise that the argument it received is the state given to the decode call. */
    uint32_t magic;
    vyko_handle handle;
    int callbacks;
    int wrongHandle;
    /* Deliveries that could not be read back, or that match no symbol on the page. */
    int unmatched;
    Expected symbols[SYMBOL_COUNT];
} DecodeState;

#define STATE_MAGIC 0x5659u

/* The template made once by drawPage. Each decode round copies it into its own state, so the
   counters here stay zero. */
static Expected gExpected[SYMBOL_COUNT];

static void drawPage(void) {
    /* Shared by both bar codes, one after the other. The longer, Code 128, needs 165 characters
       and the terminator. */
    char modules[512];
    int checkDigit = 0;
    memset(gPage, 255, sizeof gPage);
    encodeCode128B(CODE128_TEXT, modules);
    gExpected[SYMBOL_CODE128] = (Expected){"Code 128", VYKO_SYMBOLOGY_CODE128, CODE128_TEXT,
                                           drawBars(modules, 20, 30), 0, 0};
    encodeEan13(EAN13_DIGITS, modules, &checkDigit);
    gExpected[SYMBOL_EAN13] = (Expected){"EAN-13", VYKO_SYMBOLOGY_EAN_13, EAN13_DIGITS,
                                         drawBars(modules, 20, 220), 0, 0};
    check(checkDigit == 1, "EAN-13 check digit of " EAN13_DIGITS " is 1");
    gExpected[SYMBOL_QR] = (Expected){"QR", VYKO_SYMBOLOGY_QR, "VYKO", drawQr(420, 200), 0, 0};
}

/* Every corner lies on the symbol, give or take a few modules. */
static int cornersOnSymbol(const int32_t corners[8], Box box) {
    /* In pixels: four modules of the bar codes, or two of the QR symbol. */
    const int slack = 8;
    int i;
    for (i = 0; i < 4; ++i) {
        int32_t x = corners[2 * i], y = corners[2 * i + 1];
        if (x < box.x0 - slack || x > box.x1 + slack || y < box.y0 - slack || y > box.y1 + slack) return 0;
    }
    return 1;
}

/* Called by the library during vyko_Decode, with VYKO_CDECL rather than the __stdcall of the
   exports. It reads the current result back through vyko_Get, counts it against the expected
   symbols, and leaves the verdict to checkDecode. */
static void VYKO_CDECL onSymbol(vyko_handle handle, uintptr_t callbackArg) {
    DecodeState *state = (DecodeState *)callbackArg;
    uint32_t symbology = 0;
    int32_t length = 0, corners[8] = {0};
    char data[256] = {0};
    int i;
    /* Without a valid state there is nowhere to count the call, so the failure goes straight to
       the global counter. */
    if (state == NULL || state->magic != STATE_MAGIC) {
        printf("FAILED: callback argument 0x%08lx is not the one given to vyko_Decode\n", (unsigned long)callbackArg);
        ++gFailed;
        return;
    }
    ++state->callbacks;
    if (handle != state->handle) ++state->wrongHandle;
    /* The order matters: the length is read and compared with the buffer size before the data is
       fetched into the buffer. */
    if (gApi.get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &symbology) != VYKO_STATUS_OK ||
        gApi.get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &length) != VYKO_STATUS_OK || length < 1 ||
        length > (int32_t)sizeof data || gApi.get(handle, VYKO_PROP_RESULT_DATA, data) != VYKO_STATUS_OK ||
        gApi.get(handle, VYKO_PROP_RESULT_CORNERS, corners) != VYKO_STATUS_OK) {
        printf("  result not readable: symbology 0x%lx, length %ld\n", (unsigned long)symbology, (long)length);
        ++state->unmatched;
        return;
    }
    for (i = 0; i < SYMBOL_COUNT; ++i) {
        Expected *e = &state->symbols[i];
        /* The reported length includes the terminator, so "VYKO" must come back as 5. */
        if (symbology == e->symbology && length == (int32_t)strlen(e->data) + 1 && strcmp(data, e->data) == 0) {
            ++e->seen;
            e->rightCorners += cornersOnSymbol(corners, e->box);
            return;
        }
    }
    printf("  unexpected symbol: symbology 0x%lx, data \"%s\"\n", (unsigned long)symbology, data);
    ++state->unmatched;
}

static void describePage(vyko_handle handle, const uint8_t *pixels) {
    gApi.set(handle, VYKO_PROP_IMAGE_WIDTH, PAGE_WIDTH);
    gApi.set(handle, VYKO_PROP_IMAGE_HEIGHT, PAGE_HEIGHT);
    /* Equal to the width, because gPage has one byte per pixel and no row padding. */
    gApi.set(handle, VYKO_PROP_IMAGE_STRIDE, PAGE_WIDTH);
    gApi.set(handle, VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY);
    gApi.set(handle, VYKO_PROP_IMAGE_PIXELS, (vyko_value)pixels);
    gApi.set(handle, VYKO_PROP_RESOLUTION_X, 200);
    gApi.set(handle, VYKO_PROP_RESOLUTION_Y, 200);
    gApi.set(handle, VYKO_PROP_CODE128_ENABLE, 1);
    gApi.set(handle, VYKO_PROP_EAN_ENABLE, 1);
    gApi.set(handle, VYKO_PROP_QR_ENABLE, 1);
    gApi.set(handle, VYKO_PROP_RESULT_CALLBACK, (vyko_value)onSymbol);
}

#define DECODE_ROUNDS 5

static void checkDecode(void) {
    /* Must have the dimensions of gPage, since it is later swapped in without describing the size
       again. Being static keeps its 256,000 bytes off the stack. */
    static uint8_t blank[PAGE_HEIGHT][PAGE_WIDTH];
    /* volatile forces a real read after the rounds, so a stack slot overwritten by a call would be
       noticed. */
    volatile uint32_t canary = 0xC0FFEE11u;
    DecodeState state;
    vyko_handle handle = 0;
    int round, i, qrRead;
    char what[128];

    drawPage();
    if (gApi.create(&handle) != VYKO_STATUS_OK) {
        check(0, "vyko_Create for decoding");
        return;
    }
    describePage(handle, &gPage[0][0]);

    /* The same decode several times: settings persist, and a convention
     * mismatch on any call would show by now. */
    for (round = 0; round < DECODE_ROUNDS; ++round) {
        vyko_status status;
        /* Counters start from zero in each round. The template copy below also resets seen and
           rightCorners. */
        memset(&state, 0, sizeof state);
        state.magic = STATE_MAGIC;
        state.handle = handle;
        memcpy(state.symbols, gExpected, sizeof gExpected);
        status = gApi.decode(handle, (uintptr_t)&state);
        /* Later rounds only have to run and return; their status and counts are not compared.
           onSymbol can still report a wrong argument, and the canary is checked after the last
           round. */
        if (round > 0) continue;
        checkStatus(status, VYKO_STATUS_OK, "vyko_Decode of the page");
        check(state.wrongHandle == 0, "the callback receives the decoding handle");
        check(state.unmatched == 0, "every symbol delivered is one on the page");
        for (i = SYMBOL_CODE128; i <= SYMBOL_EAN13; ++i) {
            snprintf(what, sizeof what, "%s \"%s\" read once", gExpected[i].name, gExpected[i].data);
            check(state.symbols[i].seen == 1, what);
            snprintf(what, sizeof what, "%s corners on the symbol", gExpected[i].name);
            /* Compared with seen rather than 1, so a missed symbol fails just the check above and
               not this one as well. */
            check(state.symbols[i].rightCorners == state.symbols[i].seen, what);
        }
        qrRead = state.symbols[SYMBOL_QR].seen;
        if (qrRead) {
            check(qrRead == 1, "QR \"VYKO\" read once");
            check(state.symbols[SYMBOL_QR].rightCorners == qrRead, "QR corners on the symbol");
            printf("QR: read\n");
        } else {
            printf("QR: not read\n");
            /* With the switch at 1 this is a failed check. At 0 it passes, and a missing QR symbol
               is only printed. */
            check(!VYKO_HOST_EXPECT_QR, "QR \"VYKO\" read");
        }
    }
    check(canary == 0xC0FFEE11u, "stack canary intact after the decode rounds");

    /* An empty page: nothing found, no callback. */
    memset(blank, 255, sizeof blank);
    memset(&state, 0, sizeof state);
    state.magic = STATE_MAGIC;
    state.handle = handle;
    /* Only the pixel pointer changes; size, stride, format, enabled symbologies and callback are
       still set on the handle. */
    gApi.set(handle, VYKO_PROP_IMAGE_PIXELS, (vyko_value)&blank[0][0]);
    checkStatus(gApi.decode(handle, (uintptr_t)&state), VYKO_STATUS_FAILED, "vyko_Decode of an empty page");
    check(state.callbacks == 0, "no callback for an empty page");
    checkStatus(gApi.destroy(handle), VYKO_STATUS_OK, "vyko_Destroy after decoding");
}

/* ---- Linked through the import library, and used from a second thread ---------- */

static void checkImportLibrary(void) {
    /* These calls use the linked names and not gApi, so they go through the import library. The &&
       chain keeps the order: create, read, destroy. */
    vyko_handle handle = 0;
    int32_t version = 0;
    check(vyko_Create(&handle) == VYKO_STATUS_OK && vyko_Get(handle, VYKO_PROP_VERSION, &version) == VYKO_STATUS_OK &&
              version == VYKO_VERSION_NUMBER && vyko_Destroy(handle) == VYKO_STATUS_OK,
          "create, read version, destroy through the import library");
}

/* Reports through its exit code, a different one for each step, and leaves the pass and fail
   counters to the main thread. */
static DWORD WINAPI threadBody(LPVOID arg) {
    vyko_handle handle = 0;
    int32_t maxSymbols = 0;
    (void)arg;
    if (gApi.create(&handle) != VYKO_STATUS_OK) return 1;
    if (gApi.get(handle, VYKO_PROP_GET_MAX_SYMBOLS, &maxSymbols) != VYKO_STATUS_OK || maxSymbols != 16) return 2;
    return gApi.destroy(handle) == VYKO_STATUS_OK ? 0 : 3;
}

static void checkSecondThread(void) {
    /* threadBody does not return 99, so the check also fails if the thread could not be created. */
    DWORD code = 99;
    HANDLE thread = CreateThread(NULL, 0, threadBody, NULL, 0, NULL);
    if (thread != NULL) {
        /* The exit code is final only once the thread has ended, so the wait must come before
           reading it. */
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
    }
    check(code == 0, "a handle made and used on a second thread");
}

int main(void) {
    /* Unbuffered, so lines printed before a crash are not lost. That matters here because a wrong
       calling convention can bring the process down. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (loadLibrary()) {
        checkCallingConvention();
        checkLifecycle();
        checkFreshValues();
        checkDecode();
        checkSecondThread();
        checkImportLibrary();
        /* Comes last because the pointers in gApi must not be called once the module has been
           released. */
        check(FreeLibrary(gApi.module) != 0, "FreeLibrary");
    }
    printf("win32: %d passed, %d failed\n", gPassed, gFailed);
    /* Requires at least one passed check, so a run that checked nothing does not count as success. */
    return gFailed == 0 && gPassed > 0 ? 0 : 1;
}
