# Sourced by the scripts that fetch Debian source packages (web-libxmp.sh,
# windows-deps.sh): a private apt configuration under DIR/apt whose source
# entries are the archives this system already installs Debian's packages
# from (its release and the release's updates, main only). The system's own
# sources and lists are neither read nor changed.
#   private_apt DIR NAME   sets apt_dir and apt_options; NAME prefixes errors
# It also gives apt_waiting (apt-wait.sh) for the apt-get lines.
. "$(dirname "${BASH_SOURCE[0]}")/apt-wait.sh"

private_apt() {
  apt_dir="$1/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  . /etc/os-release
  apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' "Created-By: Packages" |
    awk -v release="${VERSION_CODENAME:-bookworm}" \
      '$3 == "main" && ($2 == release || index($2, release "-") == 1) { print "deb-src " $1 " " $2 " main" }' |
    sort -u >"$apt_dir/sources.list.new"
  if [ ! -s "$apt_dir/sources.list.new" ]; then
    echo "$2: this system installs no packages from Debian's ${VERSION_CODENAME:-} main" >&2
    exit 1
  fi
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
  )
}
