#!/usr/bin/env bash
# bash cmake/dist.sh SOURCE_DIR DIST_DIR VERSION: every artifact of a release of the commit checked
# out in SOURCE_DIR, into DIST_DIR, with SHA256SUMS over them. Run as the build of the dist preset
# (cmake --workflow --preset dist, cmake/Dist.cmake). It makes
#
#   namlst-VERSION.tar.gz              the source: git archive of the commit
#   namlst_VERSION.orig.tar.gz,        the Debian source package: the same without debian/, the
#   namlst_VERSION-REV.debian.tar.xz,  one of debian/, and the .dsc, by dpkg-buildpackage -S in a
#   namlst_VERSION-REV.dsc             copy of the commit's files
#   namlst_VERSION-REV_ARCH.deb,       the binary package and its debug symbols, built by
#   namlst-dbgsym_VERSION-REV_ARCH.deb dpkg-buildpackage -b from the source package unpacked
#   namlst-VERSION-win64.zip,          for Windows users, by cpack in build/windows and
#   namlst-VERSION-win32.zip           build/windows32
#   namlst-VERSION-web.zip             the page, by cpack in build/wasm
#   namlst-VERSION.tgz                 the Node package, by npm pack of build/wasm/npm
#
# and the .changes and .buildinfo files of both Debian builds beside them, which hold the builder's
# paths and environment and so are not summed. The presets' builds are those in build/PRESET, made
# as usual; one not yet configured is configured without its tests. The same commit gives the same
# SHA256SUMS whoever runs this, wherever and whenever: every artifact is dated by the commit or by
# debian/changelog, holds neither the builder's uid nor the build's path, and is built by the same
# tools (those that .ci/run installs). DEB_BUILD_OPTIONS=nocheck leaves the tests out of the binary package's build;
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of jobs (by default, one per core).
set -euo pipefail
src=$1 out=$2 version=$3
cd "$src"
# Run by make: its settings are not for the builds started here. Nor are the builder's own
# compiler flags and date, which would make other bytes: a build tree configured here takes the
# preset's flags alone, and every date comes from the commit or from debian/changelog.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES CFLAGS CXXFLAGS CPPFLAGS LDFLAGS SOURCE_DATE_EPOCH
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

step() { echo "-- dist: $*"; }
fail() {
  echo "dist: $*" >&2
  exit 1
}
# logged NAME COMMAND...: runs COMMAND with its output added to work/NAME.log, shown if it fails.
logged() {
  "${@:2}" >>"$work/$1.log" 2>&1 || {
    cat "$work/$1.log" >&2
    fail "$1 failed (its output above, and in $work/$1.log)"
  }
}

for tool in git dpkg-buildpackage dpkg-source npm strip-nondeterminism sha256sum; do
  command -v "$tool" >/dev/null || fail "needs $tool, which .ci/run installs (Debian's packages)"
done
[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] ||
  fail "$src is not a git checkout: a release is made from a commit"
debian=$(dpkg-parsechangelog -l debian/changelog -S Version)
debian=${debian#*:}  # the file names carry no epoch
arch=$(dpkg-architecture -q DEB_HOST_ARCH)

# The commit. Changes to tracked files, not yet committed, go in with it (as the builds take them):
# the artifacts are then of a commit made here of the same tree on top of HEAD, with HEAD's dates
# and a fixed author, which anyone makes again from the same changes. Untracked files stay out.
# (The tree is written from a copy of the index, which is left as it is.)
commit=$(git rev-parse HEAD)
index=$(mktemp)
trap 'rm -f "$index"' EXIT
cp "$(git rev-parse --git-path index)" "$index"
GIT_INDEX_FILE=$index git add -u
tree=$(GIT_INDEX_FILE=$index git write-tree)
if [ "$tree" != "$(git rev-parse 'HEAD^{tree}')" ]; then
  date=$(git log -1 --format='%ct %z' HEAD)
  commit=$(GIT_AUTHOR_NAME=namlst GIT_AUTHOR_EMAIL=namlst@example.org GIT_AUTHOR_DATE="@$date" \
    GIT_COMMITTER_NAME=namlst GIT_COMMITTER_EMAIL=namlst@example.org GIT_COMMITTER_DATE="@$date" \
    git -c commit.gpgSign=false commit-tree "$tree" -p HEAD \
    -m "HEAD with the changes to its tracked files")
  echo "dist: the tree has changes not yet committed: the artifacts are of $commit," \
    "HEAD with them" >&2
fi
step "namlst $version ($debian) of $commit"

mkdir -p "$out"
out=$(cd "$out" && pwd -P)
work=$out/work
rm -rf "$work" "$out"/SHA256SUMS "$out"/namlst[-_]*.*
mkdir -p "$work/source" "$work/binary"

# archive ARGS...: git archive of the commit's files under namlst-VERSION/, whatever the user's git
# settings: entries of mode 644 or 755, each file's bytes as committed, git's own gzip.
archive() {
  git -c tar.umask=022 -c core.autocrlf=false -c tar.tar.gz.command='git archive gzip' \
    archive --prefix="namlst-$version/" "$@"
}
step "the source: namlst-$version.tar.gz"
archive -o "$out/namlst-$version.tar.gz" "$commit"

# The Debian packages, as Debian builds them: the source package from the commit's files, and the
# binary package from the source package. Each build dates what it makes by debian/changelog's
# first entry; dpkg-buildflags maps the build's path out of the program and its debug symbols.
step "the Debian source package"
archive -o "$work/source/namlst_$version.orig.tar.gz" "$commit" -- . ':!debian'
# The files keep the archive's modes (-p), whatever the umask: debian/'s go into the package.
archive "$commit" | tar -x -p -C "$work/source"
(cd "$work/source/namlst-$version" && logged source dpkg-buildpackage -S -us -uc)
step "the Debian binary package"
logged unpack dpkg-source -x "$work/source/namlst_$debian.dsc" "$work/binary/namlst-$version"
(
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
  cd "$work/binary/namlst-$version" && logged binary dpkg-buildpackage -us -uc -b
)
cp "$work/source/namlst_$version.orig.tar.gz" "$work/source/namlst_$debian".* \
  "$work/source/namlst_${debian}_source".* "$work/binary"/*.deb "$work/binary"/*.buildinfo \
  "$work/binary"/*.changes "$out"

# The zips and the Node package, from the presets' builds. cpack dates the zips by the commit
# (cmake/ZipDate.cmake); npm pack dates and owns every entry alike.
for preset in windows windows32 wasm; do
  step "the $preset build and its zip"
  configure=(cmake --preset "$preset")
  [ -f "build/$preset/CMakeCache.txt" ] || configure+=(-DNAMLST_TESTS=OFF)
  logged "$preset" "${configure[@]}"
  logged "$preset" cmake --build --preset "$preset" -j "$jobs"
  (cd "build/$preset" && rm -f namlst-*.zip && logged "$preset" cpack)
  cp "build/$preset"/namlst-"$version"-*.zip "$out"
done
step "the Node package: namlst-$version.tgz"
logged npm env npm_config_cache="$work/npm-cache" npm_config_update_notifier=false \
  npm pack "$src/build/wasm/npm" --pack-destination "$out" --ignore-scripts --offline

# The artifacts, by name (LC_ALL=C: in byte order, whatever the locale).
(
  cd "$out"
  files=(namlst-"$version".tar.gz namlst_"$version".orig.tar.gz namlst_"$debian".debian.tar.xz
    namlst_"$debian".dsc namlst_"${debian}_$arch".deb namlst-dbgsym_"${debian}_$arch".deb
    namlst-"$version"-win64.zip namlst-"$version"-win32.zip namlst-"$version"-web.zip
    namlst-"$version".tgz)
  printf '%s\n' "${files[@]}" | LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha256sum >SHA256SUMS
)
step "$out/SHA256SUMS:"
cat "$out/SHA256SUMS"
