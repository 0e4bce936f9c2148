# Cross build for 64-bit ARM Linux (Debian's arm64) with Debian's GNU cross
# compiler, linked statically against musl from musl-dev:arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_OBJCOPY aarch64-linux-gnu-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(SIGUSR1_DEB_ARCH arm64)
set(SIGUSR1_RPM_ARCH aarch64)
