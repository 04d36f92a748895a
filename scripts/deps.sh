# Installs the Debian packages the build and the tests need, when missing.
# Sourced by scripts/test and scripts/convert.
VQ_PACKAGES="build-essential cmake pkg-config libgtest-dev libgmock-dev libjpeg62-turbo-dev libturbojpeg0-dev \
libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libavdevice-dev libavfilter-dev libboost-dev \
libboost-thread-dev libboost-regex-dev zlib1g-dev libminizip-dev libpng-dev libgif-dev ffmpeg clang libclang-rt-14-dev \
libimage-exiftool-perl shared-mime-info zip unzip python3 tzdata bindfs"

vq_install_deps() {
    local missing=()
    local p
    for p in $VQ_PACKAGES; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

vq_jobs() {
    nproc 2>/dev/null || echo 2
}
