/* Writes a 16 x 16 colour JPEG of more scans than the converter takes: each
 * component's DC, then every AC coefficient of each component alone, first at
 * a tenth of its precision and then refined one bit at a time, a valid
 * progression of 2,080 scans. Built with the system's libjpeg by the format
 * tests.
 *   many_scans FILE */
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

int main(int argc, char** argv)
{
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr errors;
    static jpeg_scan_info scans[2080];
    static JSAMPLE pixels[16 * 16 * 3];
    int count = 0;
    int c, k, al, i;
    FILE* out;
    if (argc != 2 || (out = fopen(argv[1], "wb")) == NULL) return 1;
    for (i = 0; i < 16 * 16; ++i) {
        pixels[3 * i] = (JSAMPLE)(i % 16 * 16);
        pixels[3 * i + 1] = (JSAMPLE)(i / 16 * 16);
        pixels[3 * i + 2] = (JSAMPLE)(255 - i % 16 * 8);
    }
    scans[count].comps_in_scan = 3;
    for (c = 0; c < 3; ++c) scans[count].component_index[c] = c;
    scans[count].Ss = 0;
    scans[count].Se = 0;
    scans[count].Ah = 0;
    scans[count].Al = 0;
    ++count;
    for (c = 0; c < 3; ++c) {
        for (k = 1; k < 64; ++k) {
            for (al = 10; al >= 0; --al) {
                jpeg_scan_info* s = &scans[count++];
                s->comps_in_scan = 1;
                s->component_index[0] = c;
                s->Ss = k;
                s->Se = k;
                s->Ah = al == 10 ? 0 : al + 1;
                s->Al = al;
            }
        }
    }
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    for (c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.scan_info = scans;
    info.num_scans = count;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < 16) {
        JSAMPROW row = &pixels[info.next_scanline * 16 * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return fclose(out) == 0 ? 0 : 1;
}
