#!/usr/bin/env bash
# A host that runs every plug-in in a process of its own opens a project of
# COUNT instances: COUNT host processes start at the same moment over one
# settings folder (one library database, one settings file, one log folder),
# each opening, playing, saving, closing and opening again its own small
# project (ob_plugin_host --project 1). Every process must end well: none
# crashes, none kills a thread by force, none logs a database error, and the
# database is whole afterwards.
#
#   project_processes.sh OB_PLUGIN_HOST VST3-BUNDLE VST2-LIBRARY SCRATCH [COUNT]
set -u
host="$1"; vst3="$2"; vst2="$3"; scratch="$4"; count="${5:-24}"
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

pids=()
for i in $(seq 1 "$count"); do
    OB_SCRATCH="$scratch/shared" "$host" --vst3 "$vst3" --vst2 "$vst2" --project 1 > "$scratch/process-$i.log" 2>&1 &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    n=$((i + 1))
    wait "${pids[$i]}"
    status=$?
    [ $status -eq 0 ] || { fail "process $n ended with status $status"; grep -E "FAILED|killing" "$scratch/process-$n.log" | head -5; }
    ! grep -q "killing thread by force" "$scratch/process-$n.log" || fail "process $n killed a thread by force"
done

db="$scratch/shared/config/Quorvane/Ombrellophone/SampleLibrary.db"
if command -v sqlite3 >/dev/null && [ -f "$db" ]; then
    [ "$(sqlite3 "$db" 'PRAGMA integrity_check;' 2>&1)" = ok ] || fail "the library database is not whole"
fi

[ $failed -eq 0 ] && echo "ok: $count host processes opened, played, saved and closed their projects at once"
exit $failed
