"""Pillow's side of the format tests: it writes fixtures, and decodes any
file to 8-bit RGBA as the reference the converter is checked against.

    pillow_tool.py write NAME FILE   writes fixture NAME into FILE
    pillow_tool.py decode FILE OUT [all]
                                     writes FILE's first frame (with `all`,
                                     every frame one after another) as RGBA
"""
import sys

from PIL import Image, ImageDraw


def picture(mode="RGB", size=(15, 11)):
    """A small picture of smooth and sharp parts: a gradient, a disc, a bar."""
    w, h = size
    im = Image.new("RGBA", size)
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), 128 + (x * y) % 97, 255)
    d = ImageDraw.Draw(im)
    d.ellipse((2, 2, 2 + w // 2, 2 + h // 2), fill=(250, 240, 20, 255))
    d.rectangle((w - 4, 0, w - 2, h - 1), fill=(10, 20, 200, 255))
    if mode == "RGBA":
        d.rectangle((0, h - 3, 4, h - 1), fill=(0, 0, 0, 0))
        d.point((w - 1, 0), fill=(255, 0, 0, 0))
        return im
    return im.convert(mode)


def frames(count=3, size=(8, 6)):
    """Frames of an animation, each moved and partly clear."""
    out = []
    for k in range(count):
        im = picture("RGBA", size)
        im = im.rotate(90 * k, expand=False)
        d = ImageDraw.Draw(im)
        d.rectangle((k, 0, k + 1, 1), fill=(0, 0, 0, 0))
        out.append(im)
    return out


def write(name, path):
    if name == "jpeg_colour":
        picture().save(path, "JPEG", quality=90)
    elif name == "jpeg_444":
        picture().save(path, "JPEG", quality=95, subsampling=0)
    elif name == "jpeg_progressive":
        picture().save(path, "JPEG", quality=85, progressive=True)
    elif name == "jpeg_oriented":
        exif = Image.Exif()
        exif[0x0112] = 6
        picture().save(path, "JPEG", quality=90, exif=exif)
    elif name == "jpeg_grey":
        picture("L").save(path, "JPEG", quality=90)
    elif name == "jpeg_cmyk":
        picture("CMYK").save(path, "JPEG", quality=90)
    elif name == "webp_lossy":
        picture().save(path, "WEBP", quality=80)
    elif name == "webp_lossy_alpha":
        picture("RGBA").save(path, "WEBP", quality=80)
    elif name == "webp_lossless_alpha":
        picture("RGBA").save(path, "WEBP", lossless=True)
    elif name == "webp_animation":
        f = frames()
        f[0].save(path, "WEBP", save_all=True, append_images=f[1:], lossless=True, duration=100)
    elif name == "gif_transparent":
        im = picture("RGBA").convert("P", palette=Image.ADAPTIVE, colors=32)
        im.save(path, "GIF", transparency=0)
    elif name == "bmp_1":
        picture("1").save(path, "BMP")
    elif name == "bmp_8":
        picture().convert("P", palette=Image.ADAPTIVE, colors=50).save(path, "BMP")
    elif name == "bmp_grey":
        picture("L").save(path, "BMP")
    elif name == "bmp_24":
        picture().save(path, "BMP")
    elif name == "bmp_32":
        picture("RGBA").save(path, "BMP")
    else:
        raise SystemExit("no fixture " + name)


def decode(path, out, every):
    im = Image.open(path)
    count = getattr(im, "n_frames", 1) if every else 1
    with open(out, "wb") as f:
        for k in range(count):
            im.seek(k)
            f.write(im.convert("RGBA").tobytes())


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        decode(sys.argv[2], sys.argv[3], len(sys.argv) > 4 and sys.argv[4] == "all")
