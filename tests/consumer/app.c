/* An application with an icon of the same file name as its library's: each
 * must hold its own image. */
#include "icon.h"
#include "show.h"

const uint8_t* ui_icon_image(void);
const uint16_t* ui_icon_palette(void);

int main(void)
{
    show("magick_bmp3", icon, icon_pal, 8);
    show("netpbm_win", ui_icon_image(), ui_icon_palette(), 8);
    return 0;
}
