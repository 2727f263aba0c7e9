/* Install test: a host program built against an installed vyko. It decodes
 * one image file with every symbology enabled and prints "SYMBOLOGY DATA"
 * per symbol; exit status 0 when at least one symbol was read. */
#include <stdio.h>
#include <stdlib.h>

#include <stb_image.h>
#include <vyko.h>

/* Reached through the callback property that main sets; the symbol is not passed in but queried
   from the handle. */
static void VYKO_CDECL onSymbol(vyko_handle handle, uintptr_t arg) {
    uint32_t symbology = 0;
    int32_t length = 0;
    char data[4096];
    (void)arg;
    vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &symbology);
    vyko_Get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &length);
    /* The query for the data takes no buffer size, so the length must be checked first. It starts
       at 0, so a query that writes nothing also ends here. */
    if (length <= 0 || length > (int32_t)sizeof data) return;
    vyko_Get(handle, VYKO_PROP_RESULT_DATA, data);
    printf("%u %s\n", symbology, data);
}

int main(int argc, char **argv) {
    static const uint32_t enables[] = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_EAN_ENABLE, VYKO_PROP_QR_ENABLE,
                                       VYKO_PROP_DATAMATRIX_ENABLE, VYKO_PROP_PDF417_ENABLE};
    int width = 0, height = 0, channels = 0;
    unsigned char *pixels = NULL;
    vyko_handle handle = 0;
    vyko_status status;
    size_t i;
    if (argc != 2) return 2;
    /* The final 1 makes stb_image convert to one grey byte per pixel whatever the file holds,
       which is why the stride below equals the width. */
    pixels = stbi_load(argv[1], &width, &height, &channels, 1);
    if (pixels == NULL || vyko_Create(&handle) != VYKO_STATUS_OK) return 2;
    vyko_Set(handle, VYKO_PROP_IMAGE_WIDTH, width);
    vyko_Set(handle, VYKO_PROP_IMAGE_HEIGHT, height);
    vyko_Set(handle, VYKO_PROP_IMAGE_STRIDE, width);
    vyko_Set(handle, VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY);
    /* The address is passed as a plain value, so the buffer is kept until decoding is over and the
       handle destroyed. */
    vyko_Set(handle, VYKO_PROP_IMAGE_PIXELS, (vyko_value)pixels);
    vyko_Set(handle, VYKO_PROP_RESOLUTION_X, 200);
    vyko_Set(handle, VYKO_PROP_RESOLUTION_Y, 200);
    for (i = 0; i < sizeof enables / sizeof enables[0]; ++i) vyko_Set(handle, enables[i], 1);
    vyko_Set(handle, VYKO_PROP_RESULT_CALLBACK, (vyko_value)onSymbol);
    /* The status is saved because the handle is gone before it is turned into the exit code. */
    status = vyko_Decode(handle, 0);
    vyko_Destroy(handle);
    stbi_image_free(pixels);
    return status == VYKO_STATUS_OK ? 0 : 1;
}
