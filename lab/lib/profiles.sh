# Link profiles: rate (bytes/s), one-way delay and its jitter (ms), loss (%), bit
# errors (damaged bits per megabyte) and the channel buffer (bytes) behind the rate.
# wirefilter applies each to both directions, so a profile's delay is half its idle
# round trip and its loss is met once each way.
#
#   name    rate      delay jitter loss noise buffer   what it stands for
lab_profiles=(
  "modem    7000      150   0      0.5  0     16384    56 kbit/s dial-up"
  "rural    250000    300   50     1    0     262144   2 Mbit/s rural line"
  "lan      12500000  1     0      0    0     262144   100 Mbit/s office network"
  "noisy    1250000   20    10     1    100   262144   10 Mbit/s with loss, jitter and bit errors"
)

lab_profile_names() {
  local p
  for p in "${lab_profiles[@]}"; do
    # shellcheck disable=SC2086
    set -- $p
    printf '%s\n' "$1"
  done
}

# lab_profile NAME: sets prof_rate prof_delay prof_jitter prof_loss prof_noise
# prof_buffer prof_about, or fails for an unknown name.
lab_profile() {
  local p name
  for p in "${lab_profiles[@]}"; do
    read -r name prof_rate prof_delay prof_jitter prof_loss prof_noise prof_buffer prof_about <<<"$p"
    if [ "$name" = "$1" ]; then return 0; fi
  done
  die "no link profile is named \"$1\" (profiles: $(lab_profile_names | tr '\n' ' '))"
}

# The wirefilter settings of a profile, one management command a line.
lab_profile_commands() {
  lab_profile "$1"
  printf 'bandwidth %s\n' "$prof_rate"
  printf 'chanbufsize %s\n' "$prof_buffer"
  printf 'delay %s+%s\n' "$prof_delay" "$prof_jitter"
  printf 'loss %s\n' "$prof_loss"
  printf 'noise %s\n' "$prof_noise"
}

# A profile in words, for the reports.
lab_profile_text() {
  lab_profile "$1"
  local text="$1: $(calc "$prof_rate * 8 / 1000" 0) kbit/s, $prof_delay ms"
  [ "$prof_jitter" = 0 ] || text+=" ± $prof_jitter ms"
  text+=" each way"
  [ "$prof_loss" = 0 ] || text+=", $prof_loss % loss"
  [ "$prof_noise" = 0 ] || text+=", $prof_noise bit errors/MB"
  printf '%s\n' "$text"
}
