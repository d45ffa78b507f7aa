/* A user-interface library with an icon of its own, named by the PREFIX its
 * conversion was given (UI_HEADER and UI_BITMAP name the header and array). */
#include UI_HEADER

const uint8_t* ui_icon_image(void)
{
    return UI_BITMAP;
}

const uint16_t* ui_icon_palette(void)
{
    return UI_PALETTE;
}
