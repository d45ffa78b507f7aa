/* What a display driver does with the arrays: hand them over with their size. */
#include <stddef.h>

#include "icons.h"
#include "magick_bmp3.h"
#include "netpbm_win.h"
#include "pillow_p8.h"

struct picture {
    const uint16_t* palette;
    const uint8_t* bitmap;
    unsigned bits;
};

const struct picture pictures[] = {
    {magick_bmp3_pal, magick_bmp3, 2},
    {pillow_p8_pal, pillow_p8, 4},
    {netpbm_win_pal, netpbm_win, 8},
};

unsigned picture_width(size_t i)
{
    return pictures[i].bitmap[0];
}

/* The set's two icons share one palette. */
const uint8_t* const icons[] = {icons_magick_bmp3, icons_netpbm_win};

uint16_t icon_colour(size_t icon, size_t index)
{
    return index < ICONS_COLORS && icon < 2 ? icons_pal[index] : 0;
}
