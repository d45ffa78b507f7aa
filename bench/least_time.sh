# Sourced by the benchmark scripts: `least COMMAND...` prints the least wall
# time of 15 runs of COMMAND, in microseconds, its output thrown away.
least() {
  local best=""
  for _ in $(seq 15); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local t=$(((end - start) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
