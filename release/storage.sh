# shellcheck shell=bash
# Sourced by the scripts that run buildah or podman: a container storage of
# the run's own, in the folder given, so that a second run beside it, in
# another clone or by another developer, neither sees nor removes what this
# one makes, and the machine's own images are left alone:
#   own_storage DIR
own_storage() {
	cat >"$1/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$1/storage"
rootless_storage_path = "$1/storage"
runroot = "$1/run"
CONF
	export CONTAINERS_STORAGE_CONF=$1/storage.conf
}
