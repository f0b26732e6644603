#!/bin/sh
# Kills the engine server (kill -9) at random moments while one client learns and another
# registers words, ROUNDS times (default 200), and checks after each kill that every answered
# learning and every answered word is still there.
# Reproducible: SEED (default 1) fixes the moments. Runs the durability test program of a
# build tree (BUILD, default build) on the shipped data it finds (ZORIVANE2_DATA_DIR);
# SERVER names another build of QEL2Server to measure (its losses fail the test).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
exec env ZV_KILL_ROUNDS="${ROUNDS:-200}" ZV_KILL_SEED="${SEED:-1}" ZV_KILL_SERVER="${SERVER:-}" \
  "$here/tests/support/run_test.sh" "$build/tests/engineserver_tests" \
  --gtest_filter=DurabilityTest.AnsweredLearningOutlivesKillsAtRandomMoments
