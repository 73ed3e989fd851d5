# Window polling for scripts/demo under a virtual X server. A window may vanish
# between two queries (a dialog closing as the next one opens): every query
# here then answers "nothing" and never fails, so callers under
# `set -euo pipefail` poll on instead of ending.

# Ids of the visible windows whose name matches the pattern.
hx_visible_windows() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

# The size of a window as "WxH", or nothing when it is gone.
hx_window_size() {
  xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/.*Geometry: //p' || true
}

# The first visible window named Halvex with the given size (any size when
# empty); status 1 when there is none.
hx_window_of_size() {
  local id size
  for id in $(hx_visible_windows '^Halvex$'); do
    size=$(hx_window_size "$id")
    [ -n "$size" ] || continue
    if [ -z "$1" ] || [ "$size" = "$1" ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# A visible Halvex window of none of the given sizes; status 1 when there is none.
hx_window_not_of_size() {
  local id size skip
  for id in $(hx_visible_windows '^Halvex'); do
    size=$(hx_window_size "$id")
    [ -n "$size" ] || continue
    for skip in "$@"; do
      [ "$size" = "$skip" ] && continue 2
    done
    echo "$id"
    return 0
  done
  return 1
}

# Saves a screenshot of a window as <folder>/<name>.png; a window that is gone
# by then is reported and skipped.
hx_shot() { # window, folder, name
  sleep 0.5
  if import -window "$1" "$2/$3.png" 2>/dev/null; then
    echo "demo: saved $2/$3.png"
  else
    echo "demo: the window was gone before its screenshot $3.png" >&2
  fi
}
