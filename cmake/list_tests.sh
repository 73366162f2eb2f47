#!/bin/sh
# Starts a test program through the emulator named by the arguments
# (emulator..., program, arguments...). A run that lists the program's tests,
# which the build does once for every test program as it links it, is tried
# up to three times before its failure is passed on: wine now and then fails
# to start one of many programs started at once, and one lost start would
# stop the whole build. Every other run is started once, as it stands; ctest
# reruns a failed test by itself.
case " $* " in
*" --gtest_list_tests "*) ;;
*) exec "$@" ;;
esac

listing=$(mktemp) || exit 1
trap 'rm -f "$listing"' EXIT
for attempt in 1 2; do
  # A start that hangs is given up after a while and tried again.
  if timeout 40 "$@" >"$listing" && [ -s "$listing" ]; then
    cat "$listing"
    exit 0
  fi
  echo "listing the tests failed on try $attempt; trying again" >&2
done
"$@"
