# What the package tests share; sourced by deb_test.sh and guides_test.sh.
# They build the Debian package of a build tree with CPack, unpack it with
# dpkg-deb -x into a folder of their own (nothing is installed on the
# machine) and give that folder what installing it would give: Octave's
# registration of the package (below). Commands a user types run as a
# normal user.

fail() { echo "${0##*/}: $*" >&2; exit 1; }

# make_deb BUILD_DIR OUT_DIR VERSION: writes OUT_DIR/lumblocks_VERSION_amd64.deb
# and prints its path.
make_deb() {
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; fail "cpack failed"; }
  local deb=$2/lumblocks_${3}_amd64.deb
  [ -f "$deb" ] || fail "no $(basename "$deb"); CPack wrote: $(ls "$2")"
  echo "$deb"
}

# as_user COMMAND...: runs COMMAND as a normal user with HOME=$home (a
# fresh folder of that user's) and the PATH given: as nobody when this
# runs as root, as ourselves otherwise. Where root cannot become nobody,
# the command is not run and as_user returns 77 after saying so.
as_user() {
  if [ "$(id -u)" != 0 ]; then
    env HOME="$home" PATH="$PATH" "$@"
  elif [ -n "$as_nobody" ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
      env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 ${DISPLAY:+DISPLAY="$DISPLAY"} "$@"
  else
    echo "${0##*/}: skipped as a normal user (setpriv cannot switch to nobody): $*"
    return 77
  fi
}

# user_folder NAME: a fresh folder TMP/NAME that the normal user may write;
# prints its path.
user_folder() {
  mkdir "$tmp/$1"
  chmod 777 "$tmp/$1"
  echo "$tmp/$1"
}

# user_setup TMP: makes TMP readable for the normal user and $home, a home
# folder that user owns; decides how as_user switches.
user_setup() {
  chmod 755 "$1"
  home=$1/home
  mkdir -p "$home"
  as_nobody=""
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
     setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    as_nobody=1
    chown nobody:nogroup "$home"
  fi
}

# octave_register ROOT: what Octave's Debian package does when a package
# puts files into /usr/share/octave/packages (its dpkg trigger runs
# `pkg rebuild`), for the unpacked tree: the global package list, here a
# file of $home, rebuilt from ROOT's package folders. octave_eval runs
# Octave code as the normal user with that list.
octave_register() {
  local arch
  arch=$(octave-cli --no-gui --norc --eval '[~, a] = pkg ("prefix", "-global"); disp (a)')
  octave_prefixes="'$1/usr/share/octave/packages', '$1$arch'"
  octave_eval "pkg rebuild -global"
}
octave_eval() {
  as_user timeout 120 octave-cli --no-gui --norc --no-history --quiet --eval \
    "pkg ('prefix', $octave_prefixes); pkg ('global_list', '$home/octave_packages');
     pkg ('local_list', '$home/octave_local_packages'); $1"
}
