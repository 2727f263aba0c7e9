/* vyko — barcode recognition engine, public C interface.
 *
 * A host describes an image it holds in memory, enables symbologies through
 * numbered properties, registers a result callback and calls vyko_Decode. The
 * callback runs once per decoded symbol; inside it the host reads the symbol
 * through vyko_Get. The same header serves 32-bit Windows hosts (standard
 * calling convention for the exports) and native 64-bit hosts. */
#ifndef VYKO_H
#define VYKO_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VYKO_CALL __stdcall
#define VYKO_CDECL __cdecl
#else
#define VYKO_CALL
#define VYKO_CDECL
#endif

#if defined(_WIN32)
#if defined(VYKO_BUILDING)
#define VYKO_EXPORT __declspec(dllexport)
#else
#define VYKO_EXPORT
#endif
#elif defined(__GNUC__)
#define VYKO_EXPORT __attribute__((visibility("default")))
#else
#define VYKO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t vyko_status; /* one of the VYKO_STATUS_ values */
typedef uint32_t vyko_handle; /* non-zero when valid */
typedef intptr_t vyko_value;  /* a 32-bit integer, or an address for the properties that take one */
typedef void(VYKO_CDECL *vyko_result_callback)(vyko_handle handle, uintptr_t callbackArg);

/* Status codes. Failures have the top bit set.
 *
 * What vyko_Decode returns:
 *   VYKO_STATUS_OK         at least one symbol was delivered through the callback.
 *   no symbol              VYKO_STATUS_FAILED, VYKO_STATUS_CHECK_FAILED, VYKO_STATUS_NO_QUIET_ZONE,
 *                          VYKO_STATUS_TOO_LONG: nothing was found (the last three say why the
 *                          candidate that came closest was refused); VYKO_STATUS_IS_NO_SYMBOL
 *                          tells them apart from the errors.
 *   VYKO_STATUS_TIMED_OUT  the deadline (VYKO_PROP_DEADLINE_MS) passed: the symbols found until
 *                          then were delivered, possibly none.
 *   VYKO_STATUS_BUSY       another thread is inside a call on this handle; nothing was done.
 *   VYKO_STATUS_NO_MEMORY  the engine ran out of memory; nothing was delivered.
 * VYKO_STATUS_FAILED also refuses an image description that cannot be decoded (no pixels, a
 * stride shorter than a row). */
#define VYKO_STATUS_OK 0x00000000u
#define VYKO_STATUS_FAILED 0x80000001u           /* nothing decoded, or the request cannot be carried out */
#define VYKO_STATUS_BAD_HANDLE 0x80000002u       /* null or unknown handle given to vyko_Set / vyko_Get */
#define VYKO_STATUS_NO_MEMORY 0x80000003u
#define VYKO_STATUS_OUT_OF_RANGE 0x80000004u
#define VYKO_STATUS_NULL_POINTER 0x80000007u
#define VYKO_STATUS_UNKNOWN_PROPERTY 0x80000008u
#define VYKO_STATUS_BAD_VALUE 0x80000009u
#define VYKO_STATUS_CHECK_FAILED 0x8000000au
#define VYKO_STATUS_NO_QUIET_ZONE 0x8000000bu
#define VYKO_STATUS_TOO_LONG 0x8000000cu
#define VYKO_STATUS_TIMED_OUT 0x8000000du /* vyko_Decode only: the deadline passed */
#define VYKO_STATUS_BUSY 0x8000000eu      /* the handle is in use by another thread, or the call came from
                                              inside the callback and was vyko_Decode or vyko_Destroy */
#define VYKO_STATUS_IS_NO_SYMBOL(s) \
    ((s) == VYKO_STATUS_FAILED || ((s) >= VYKO_STATUS_CHECK_FAILED && (s) <= VYKO_STATUS_TOO_LONG))

/* Host interface. */
#define VYKO_PROP_DIAGNOSTICS_BLOCK 0x00000001u /* address of the host's 32-bit counter block, at least 34 words
                                                  (the engine counts into words 1 to 3 and writes
                                                  word 33); process-wide */
#define VYKO_PROP_RESULT_CALLBACK 0x40001001u   /* a vyko_result_callback */
#define VYKO_PROP_HOST_VALUE_B 0x40001002u
#define VYKO_PROP_HOST_VALUE_A 0x40001003u

/* Image description.
 *
 * Pixel contract: during vyko_Decode the engine reads at most `height` rows
 * of `stride` bytes from the pixel address, and writes none of them. Packed
 * bitonal input (VYKO_PIXEL_BITONAL with VYKO_INPUT_PACKED_BITONAL) is read
 * as `height` rows of ((width + 7) / 8 + 3) & ~3 bytes instead, whatever the
 * stride. A stride shorter than one row (width * 3 bytes for RGB and BGR,
 * width bytes otherwise) makes the decode fail. Between two calls the engine
 * keeps only the address: the host may change or free the pixels as long as
 * the address names a buffer of that size at the next vyko_Decode. */
#define VYKO_PROP_IMAGE_HEIGHT 0x40003001u /* >= 64 */
#define VYKO_PROP_IMAGE_WIDTH 0x40003002u  /* >= 64 */
#define VYKO_PROP_SCAN_ROW 0x40003003u
#define VYKO_PROP_IMAGE_PIXELS 0x40003004u /* address of the first row */
#define VYKO_PROP_IMAGE_STRIDE 0x40003005u /* bytes from one row to the next */
#define VYKO_PROP_DARK_THRESHOLD 0x40003009u    /* -1 (automatic) to 255 */
#define VYKO_PROP_LIGHT_THRESHOLD 0x4000300au   /* -1 (automatic) to 255 */
#define VYKO_PROP_STACKED_THRESHOLD 0x4000300bu /* -1 (automatic) to 255 */
#define VYKO_PROP_ROTATION_MODE 0x4000300cu     /* VYKO_ROTATION_ */
#define VYKO_PROP_PIXEL_FORMAT 0x4000300du      /* VYKO_PIXEL_ */
#define VYKO_PROP_RESOLUTION_X 0x4000300eu      /* dots per inch */
#define VYKO_PROP_RESOLUTION_Y 0x4000300fu
#define VYKO_PROP_INPUT_FLAGS 0x40003010u       /* VYKO_INPUT_ bits, accumulated */

/* Decode options and region of interest. */
#define VYKO_PROP_MAX_SYMBOLS 0x40004001u          /* 1 to 64 */
#define VYKO_PROP_REGION_OF_INTEREST 0x40004002u   /* address of four int32: x, y, width, height */
#define VYKO_PROP_MAX_CHARACTERS 0x40004003u       /* >= 3 */
#define VYKO_PROP_QUIET_ZONE_TOLERANCE 0x40004004u /* 0 to 7 modules */
#define VYKO_PROP_STACKED_MODULE_SIZE 0x40004100u  /* module size in thousandths, >= 200 */
#define VYKO_PROP_MATRIX_LEVEL 0x40004101u         /* 30 to 255 */
#define VYKO_PROP_MATRIX_OPTION_A 0x40004102u
#define VYKO_PROP_MATRIX_OPTION_B 0x40004103u
#define VYKO_PROP_SCAN_LINE_SPACING 0x40004200u    /* >= 1 */
#define VYKO_PROP_MATRIX_RETRY 0x40004300u
#define VYKO_PROP_MATRIX_INVERT_MODE 0x40004301u   /* 0 to 2 */
#define VYKO_PROP_MATRIX_MODULE_SIZE 0x40004302u   /* module size in thousandths, >= 200 */

/* Limits. */
#define VYKO_PROP_DEADLINE_MS 0x40005001u /* milliseconds one vyko_Decode may take; 0 (the default): no
                                             limit. Checked between passes and inside the long searches, so
                                             a decode overruns it by a few milliseconds. A negative value
                                             returns VYKO_STATUS_BAD_VALUE and stores 0. See
                                             VYKO_STATUS_TIMED_OUT. */

/* Symbology enables and options. An enable clears the options set before. */
#define VYKO_PROP_CODABAR_ENABLE 0x40010101u
#define VYKO_PROP_CODABAR_VERIFY_CHECK 0x40010102u
#define VYKO_PROP_CODABAR_KEEP_CHECK 0x40010103u
#define VYKO_PROP_CODABAR_KEEP_START_STOP 0x40010104u
#define VYKO_PROP_CODE128_ENABLE 0x40010201u
#define VYKO_PROP_CODE128_APPEND_CHECK 0x40010202u
#define VYKO_PROP_CODE39_ENABLE 0x40010301u
#define VYKO_PROP_CODE39_VERIFY_CHECK 0x40010302u
#define VYKO_PROP_CODE39_FULL_ASCII 0x40010303u
#define VYKO_PROP_CODE39_KEEP_CHECK 0x40010304u
#define VYKO_PROP_CODE39_KEEP_START_STOP 0x40010305u
#define VYKO_PROP_CODE39_CODE32 0x40010306u /* six characters that form a Code 32 (Italian pharmaceutical
                                               code) are reported as 'A' and its nine digits; not with
                                               VYKO_PROP_CODE39_VERIFY_CHECK */
#define VYKO_PROP_EAN_ENABLE 0x40010401u
#define VYKO_PROP_EAN_OPTION_6 0x40010402u
#define VYKO_PROP_EAN_OPTION_5 0x40010403u
#define VYKO_PROP_EAN_KEEP_CHECK 0x40010404u
#define VYKO_PROP_ITF_ENABLE 0x40010501u
#define VYKO_PROP_ITF_VERIFY_CHECK 0x40010502u
#define VYKO_PROP_ITF_OPTION_5 0x40010503u
#define VYKO_PROP_ITF_KEEP_CHECK 0x40010504u
#define VYKO_PROP_QR_ENABLE 0x40010901u
#define VYKO_PROP_QR_KEEP_IDENTIFIER 0x40010902u
#define VYKO_PROP_PDF417_ENABLE 0x40011001u
#define VYKO_PROP_DATAMATRIX_ENABLE 0x40011201u

/* Read-back: the current result (inside the callback) and settings. */
#define VYKO_PROP_RESULT_SYMBOLOGY 0x40002001u
#define VYKO_PROP_RESULT_DATA_LENGTH 0x40002002u /* bytes, counting the terminating NUL */
#define VYKO_PROP_RESULT_MODIFIER 0x40002003u
#define VYKO_PROP_RESULT_RESERVED 0x40002004u
#define VYKO_PROP_RESULT_DATA 0x40002008u    /* copies dataLength bytes into the caller's buffer */
#define VYKO_PROP_RESULT_CORNERS 0x40002009u /* copies eight int32: P0..P3 x, y (TL, TR, BL, BR) */
#define VYKO_PROP_GET_DARK_THRESHOLD 0x4000200au
#define VYKO_PROP_GET_LIGHT_THRESHOLD 0x4000200bu
#define VYKO_PROP_GET_STACKED_THRESHOLD 0x4000200cu
#define VYKO_PROP_VERSION 0x4000200du /* 3306 for version 3.3.0.6 */
#define VYKO_PROP_RESULT_ROTATED 0x4000200eu
#define VYKO_PROP_GET_MAX_SYMBOLS 0x4000200fu
/* Structured append (result modifier VYKO_MODIFIER_SEQUENCE): the symbol's position in its sequence, from 1,
 * and the count of symbols in the sequence (0 when the symbol does not say); both 0 for a symbol that stands
 * alone. The file identification is text: Data Matrix gives its two identification codewords (1 to 254) as
 * six decimal digits, three for each; Macro PDF417 its file id codewords (0 to 899), three digits each. */
#define VYKO_PROP_RESULT_SEQUENCE_INDEX 0x40002010u
#define VYKO_PROP_RESULT_SEQUENCE_COUNT 0x40002011u
#define VYKO_PROP_RESULT_FILE_ID_LENGTH 0x40002012u /* bytes, counting the terminating NUL; 0 when none */
#define VYKO_PROP_RESULT_FILE_ID 0x40002013u        /* copies fileIdLength bytes into the caller's buffer */

/* Symbology identifiers (VYKO_PROP_RESULT_SYMBOLOGY). EAN/UPC carries its variant in bits 16 to 19. */
#define VYKO_SYMBOLOGY_NONE 0u
#define VYKO_SYMBOLOGY_CODABAR 1u
#define VYKO_SYMBOLOGY_CODE128 2u
#define VYKO_SYMBOLOGY_CODE39 4u
#define VYKO_SYMBOLOGY_EAN_UPC 8u
#define VYKO_SYMBOLOGY_UPC_A 0x10008u
#define VYKO_SYMBOLOGY_UPC_E 0x20008u
#define VYKO_SYMBOLOGY_EAN_8 0x40008u
#define VYKO_SYMBOLOGY_EAN_13 0x80008u
#define VYKO_SYMBOLOGY_ITF 16u
#define VYKO_SYMBOLOGY_QR 256u
#define VYKO_SYMBOLOGY_PDF417 512u
#define VYKO_SYMBOLOGY_DATAMATRIX 4096u
#define VYKO_SYMBOLOGY_FAMILY_MASK 0xFFFFu

/* Host pixel formats (VYKO_PROP_PIXEL_FORMAT). */
#define VYKO_PIXEL_RGB 0
#define VYKO_PIXEL_GREY 1
#define VYKO_PIXEL_BGR 2
#define VYKO_PIXEL_BITONAL 3
#define VYKO_INPUT_PACKED_BITONAL 1 /* VYKO_PROP_INPUT_FLAGS: bitonal rows hold one bit per pixel */

/* Rotation modes (VYKO_PROP_ROTATION_MODE). */
#define VYKO_ROTATION_NONE 0
#define VYKO_ROTATION_ONLY 1     /* scan only the image rotated by -90 degrees */
#define VYKO_ROTATION_FALLBACK 2 /* rotate when a pass over the image as given finds nothing */

/* Modifier bits (VYKO_PROP_RESULT_MODIFIER). */
#define VYKO_MODIFIER_CODE39_CHECKED 1u
#define VYKO_MODIFIER_CODE39_FULL_ASCII 4u
#define VYKO_MODIFIER_CODE39_CODE32 8u
#define VYKO_MODIFIER_CODE128_FNC1_FIRST 1u
#define VYKO_MODIFIER_CODE128_FNC1_SECOND 2u
#define VYKO_MODIFIER_ITF_CHECKED 1u
/* Bits that any symbology may set. */
#define VYKO_MODIFIER_READER_INIT 0x10000u /* a reader programming (initialisation) symbol */
#define VYKO_MODIFIER_SEQUENCE 0x20000u    /* one symbol of a structured append sequence */
#define VYKO_MODIFIER_SEQUENCE_LAST 0x40000u /* the sequence's last symbol (Macro PDF417 terminator 922) */

#define VYKO_VERSION_NUMBER 3306

VYKO_EXPORT vyko_status VYKO_CALL vyko_Create(vyko_handle *handleOut);
VYKO_EXPORT vyko_status VYKO_CALL vyko_Destroy(vyko_handle handle);
VYKO_EXPORT vyko_status VYKO_CALL vyko_Set(vyko_handle handle, uint32_t propertyId, vyko_value value);
VYKO_EXPORT vyko_status VYKO_CALL vyko_Get(vyko_handle handle, uint32_t propertyId, void *valueOut);
VYKO_EXPORT vyko_status VYKO_CALL vyko_Decode(vyko_handle handle, uintptr_t callbackArg);

#ifdef __cplusplus
}
#endif

#endif /* VYKO_H */
