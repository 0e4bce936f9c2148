# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# armhf, ARMv7) with Debian's GNU cross compiler, linked statically against
# musl from musl-dev:armhf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_OBJCOPY arm-linux-gnueabihf-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP arm-linux-gnueabihf-strip CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
set(SIGUSR1_DEB_ARCH armhf)
set(SIGUSR1_RPM_ARCH armv7hl)
