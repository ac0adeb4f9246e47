#!/bin/bash
# Draws the program's built-in images (the application icons, the background logo and the
# settings-page icons) with ImageMagick into this folder. The build embeds the PNGs that are
# kept here; run this again after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")"

# A rounded tile in the program's blue with a white ring: the application's mark.
draw_icon() { # size file
    local s=$1 m=$(($1 / 16 + 1))
    convert -size "${s}x${s}" xc:none \
        -fill '#2b5c9e' -draw "roundrectangle $m,$m $((s - m - 1)),$((s - m - 1)) $((s / 5)),$((s / 5))" \
        -fill none -stroke white -strokewidth $((s / 10 + 1)) \
        -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),$((s / 4))" \
        -depth 8 "PNG32:$2"
}
draw_icon 32 AppIcon32.png
draw_icon 64 AppIcon64.png
draw_icon 16 AppIcon16.png

convert -size 380x180 gradient:'#1d3557'-'#457b9d' -alpha set -channel A -evaluate set 92% +channel \
    -fill white -stroke none -draw "roundrectangle 30,50 110,130 18,18" \
    -fill '#1d3557' -draw "circle 70,90 70,66" \
    -fill white -draw "rectangle 140,70 350,82" -draw "rectangle 140,98 300,110" \
    -depth 8 PNG32:BackgroundLogo.png

# A settings-page icon: a coloured disc with a simple figure on it.
draw_page() { # size colour figure file
    local s=$1
    convert -size "${s}x${s}" xc:none \
        -fill "$2" -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),$((s / 16))" \
        -fill white -stroke none -draw "$3" -depth 8 "$4"
}
page_figure() { # size kind -> a drawing in that size
    local s=$1 a=$(($1 * 3 / 10)) b=$(($1 * 7 / 10)) c=$(($1 / 2))
    case $2 in
    folder) echo "rectangle $a,$((c - s / 10)) $b,$((c + s / 6))" ;;
    plug) echo "rectangle $((c - s / 12)),$a $((c + s / 12)),$b" ;;
    wrench) echo "polygon $a,$b $c,$a $b,$b" ;;
    arrow) echo "polygon $a,$a $b,$c $a,$b" ;;
    card) echo "rectangle $a,$a $b,$b" ;;
    screen) echo "rectangle $a,$((c - s / 8)) $b,$((c + s / 8))" ;;
    chip) echo "roundrectangle $a,$a $b,$b $((s / 20)),$((s / 20))" ;;
    brush) echo "ellipse $c,$c $((s / 5)),$((s / 9)) 0,360" ;;
    esac
}
draw_page 128 '#3a7d44' "$(page_figure 128 folder)" PNG32:ConfigIcon_Paths.png
draw_page 128 '#7b3f98' "$(page_figure 128 plug)" PNG32:ConfigIcon_Plugins.png
draw_page 128 '#b5651d' "$(page_figure 128 wrench)" PNG32:ConfigIcon_Gamefixes.png
draw_page 106 '#c0392b' "$(page_figure 106 arrow)" PNG32:ConfigIcon_Speedhacks.png
draw_page 128 '#2c7fb8' "$(page_figure 128 card)" PNG32:ConfigIcon_MemoryCard.png
draw_page 256 '#16a085' "$(page_figure 256 screen)" PNG32:ConfigIcon_Video.png
draw_page 256 '#566573' "$(page_figure 256 chip)" PNG32:ConfigIcon_Cpu.png
# The Appearance icon is palette-based (its transparency in the palette).
draw_page 128 '#d35400' "$(page_figure 128 brush)" PNG8:ConfigIcon_Appearance.png

# The settings dialogs' screenshot button: a small camera.
convert -size 24x18 xc:none \
    -fill '#4a4a4a' -draw "roundrectangle 1,4 22,16 3,3" -draw "rectangle 7,1 15,4" \
    -fill '#9fc5e8' -draw "circle 12,10 12,6" \
    -depth 8 PNG32:ButtonIcon_Camera.png

# The About box's picture (a JPEG, as the box shows a photograph-like image).
convert -size 380x180 gradient:'#243b55'-'#141e30' -fill '#e0e6ef' -stroke none \
    -draw "roundrectangle 28,46 108,126 16,16" -fill '#243b55' -draw "circle 68,86 68,62" \
    -fill '#e0e6ef' -draw "rectangle 138,66 352,78" -draw "rectangle 138,94 300,106" \
    -draw "rectangle 138,122 250,130" -quality 92 AboutPicture.jpg
