# peak_work.sh: sourced by the peak-memory scripts.
# peak_work_begin WORK NEED_KIB: exits 77 (skipped) when the disk holding
# WORK's folder has less free; else makes WORK anew as the current folder,
# removed at exit.
peak_work_begin() {
  local free_kib
  free_kib=$(df -Pk "$(dirname "$1")" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt "$2" ]; then
    echo "skipped: not enough free disk"
    exit 77
  fi
  rm -rf "$1"
  mkdir -p "$1"
  trap "rm -rf '$1'" EXIT
  cd "$1"
}
