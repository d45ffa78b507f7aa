/* Walks a sprite set and a font sheet as display code does: the header's
 * sizes against each bitmap's own bytes, one palette for the set. */
#include <stdio.h>

#include "font.h"
#include "sprites.h"

int main(void)
{
    int wrong = 0;
    unsigned i;
    wrong |= sprites_walk_1[0] != SPRITES_WALK_1_WIDTH || sprites_walk_1[1] != SPRITES_WALK_1_HEIGHT;
    wrong |= sprites_walk_2[0] != SPRITES_WALK_2_WIDTH || sprites_walk_2[1] != SPRITES_WALK_2_HEIGHT;
    wrong |= sizeof sprites_pal / sizeof sprites_pal[0] != SPRITES_COLORS;
    wrong |= sizeof font_font / sizeof font_font[0] != FONT_FONT_FRAMES;
    for (i = 0; i < FONT_FONT_FRAMES; ++i) {
        wrong |= font_font[i][0] != FONT_FONT_WIDTH || font_font[i][1] != FONT_FONT_HEIGHT;
    }
    printf("sprites %u colours %u and %u pixels, font %u glyphs of %u x %u in %u colours\n", SPRITES_COLORS,
           SPRITES_WALK_1_WIDTH * SPRITES_WALK_1_HEIGHT, SPRITES_WALK_2_WIDTH * SPRITES_WALK_2_HEIGHT, FONT_FONT_FRAMES,
           FONT_FONT_WIDTH, FONT_FONT_HEIGHT, FONT_COLORS);
    return wrong;
}
