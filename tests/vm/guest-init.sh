#!/bin/busybox sh
# The guest's first process (busybox, from the initramfs): loads the drivers the lane needs, mounts
# the host's root read-only over 9p with the guest's own /proc, /sys, /dev and writable /tmp, /run
# and /root on top, runs the checks there with the host's bash, and powers the guest off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

arg() { sed -n "s/.*\<orbex\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }

# udev's /dev/serial/by-id links, kept by a small handler of the kernel's device events (there
# is no udev here).
uevent /bin/hotplug &
for module in virtio_pci 9pnet_virtio 9p virtio_console xhci_pci ftdi_sio; do
    modprobe "$module" || echo "vmtest: cannot load $module"
done

mkdir -p /host
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /host; then
    echo "vmtest: cannot mount the host's root"
    poweroff -f
fi
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
mkdir -p /dev/pts
mount -t devpts devpts /host/dev/pts
# The checkout and its build may lie below a folder the guest gets a tmpfs of its own for (a clone
# in /tmp): they are kept aside first and put back in their place on top of it.
kept=0
for path in "$(arg repo)" "$(arg build)"; do
    case $path in
    /tmp/* | /run/* | /root/*)
        kept=$((kept + 1))
        mkdir -p "/kept/$kept"
        mount -o bind "/host$path" "/kept/$kept"
        echo "$path" >"/kept/$kept.path"
        ;;
    esac
done
for dir in /tmp /run /root; do
    mount -t tmpfs tmpfs "/host$dir"
done
mkdir -p /host/run/lock
for n in $(seq "$kept"); do
    path=$(cat "/kept/$n.path")
    mkdir -p "/host$path"
    mount -o bind "/kept/$n" "/host$path"
done

# Wait for the adapters plugged at start, so the checks begin with every one of them there.
expected=$(arg adapters)
for _ in $(seq 100); do
    [ "$(ls /sys/bus/usb-serial/devices 2>/dev/null | wc -l)" -ge "${expected:-0}" ] && break
    sleep 0.1
done

chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    /bin/bash "$(arg checks)" "$(arg build)"
sync
poweroff -f
