#!/usr/bin/env bash
# The program's layers: the composition root (startup/) on top, the window families in the
# middle, the shared window services (services/, ui/, shell/) below. A window family includes no
# other family's folder, and nothing below includes a family. Usage: layering_test.sh SRC_DIR
set -u
src=${1:?usage: layering_test.sh SRC_DIR}
families=(account integration launcher manager picker recovery review settings)
below=(services ui shell)
bad=0
for f in "${families[@]}"; do
  [[ -d $src/$f ]] || { echo "no folder $src/$f"; bad=1; continue; }
  for g in "${families[@]}"; do
    [[ $f == "$g" ]] && continue
    if hits=$(grep -rn "#include \"$g/" "$src/$f"); then echo "$f includes $g:"; echo "$hits"; bad=1; fi
  done
done
for b in "${below[@]}"; do
  for g in "${families[@]}" startup; do
    if hits=$(grep -rn "#include \"$g/" "$src/$b"); then echo "$b includes $g:"; echo "$hits"; bad=1; fi
  done
done
exit $bad
