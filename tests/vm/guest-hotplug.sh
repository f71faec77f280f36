#!/bin/busybox sh
# The kernel's hot-plug handler in the guest: keeps /dev/serial/by-id as udev does on a Debian
# machine, a link per USB serial adapter named by its maker, product and serial number, so a
# program can follow an adapter that comes back under another ttyUSB number.
[ "$SUBSYSTEM" = tty ] || exit 0
case $DEVNAME in ttyUSB*|ttyACM*) ;; *) exit 0 ;; esac
mkdir -p /dev/serial/by-id
if [ "$ACTION" = remove ]; then
    for link in /dev/serial/by-id/*; do
        [ "$(readlink "$link")" = "../../$DEVNAME" ] && rm -f "$link"
    done
    exit 0
fi
[ "$ACTION" = add ] || exit 0
# The USB device is the first parent folder with a serial attribute.
dir=$(readlink -f "/sys$DEVPATH")
while [ "$dir" != /sys ] && [ ! -e "$dir/serial" ]; do dir=${dir%/*}; done
[ -e "$dir/serial" ] || exit 0
name="usb-$(cat "$dir/manufacturer")_$(cat "$dir/product")_$(cat "$dir/serial")-if00-port0"
ln -sfn "../../$DEVNAME" "/dev/serial/by-id/$(echo "$name" | tr ' ' _)"
