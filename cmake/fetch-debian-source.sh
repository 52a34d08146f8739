#!/bin/bash
# Fetch and unpack a Debian source package (for example imgui or libspng) into DEST, using a
# private deb-src list so /etc/apt is left untouched. Idempotent: does nothing when DEST/NAME exists.
# usage: fetch-debian-source.sh NAME DEST
set -euo pipefail
name=$1 dest=$2
[ -e "$dest/$name/.fetched" ] && exit 0
work=$dest/.apt-$name
rm -rf "$work" "$dest/$name"; mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$uri" ] || uri=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" >"$work/sources.list"
opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=- -o "Dir::State::lists=$work/lists"
      -o "Dir::Cache::archives=$work/archives" -o APT::Sandbox::User=root -qq)
apt-get "${opts[@]}" update >/dev/null
(cd "$work/src" && apt-get "${opts[@]}" source --download-only "$name" >/dev/null)
orig=$(ls "$work/src"/*.orig.tar.* | head -1)
mkdir -p "$dest/$name"
tar -xf "$orig" -C "$dest/$name" --strip-components=1
touch "$dest/$name/.fetched"
rm -rf "$work"
