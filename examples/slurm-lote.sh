#!/bin/bash
# Un lote de vorex repartido en un job array de Slurm: cada tarea del array genera solo sus
# líneas de la lista (--shard TAREA/TAREAS), sin coordinarse con las demás. Volver a enviarlo
# termina lo que faltara (--resume salta los WAV ya escritos).
#
#   sbatch --array=0-9 slurm-lote.sh lista.jsonl salida
#
# LISTA y DIR deben estar en un sistema de archivos que vean todos los nodos. Cada tarea deja sus
# líneas de resultado en DIR/resultado-TAREA.jsonl.
#SBATCH --job-name=vorex-lote
#SBATCH --cpus-per-task=4
#SBATCH --output=vorex-lote-%A_%a.log
set -euo pipefail

lista=${1:?uso: sbatch --array=0-N slurm-lote.sh LISTA DIR}
dir=${2:?uso: sbatch --array=0-N slurm-lote.sh LISTA DIR}
# Las tareas se numeran desde 0 aunque el array empiece en otro número (--array=1-10).
tarea=$(( ${SLURM_ARRAY_TASK_ID:?se ejecuta como job array: sbatch --array=0-N} - ${SLURM_ARRAY_TASK_MIN:-0} ))
tareas=${SLURM_ARRAY_TASK_COUNT:?se ejecuta como job array: sbatch --array=0-N}

mkdir -p "$dir"
exec vorex --batch "$lista" "$dir" --shard "$tarea/$tareas" -j "${SLURM_CPUS_PER_TASK:-1}" --resume \
  > "$dir/resultado-$tarea.jsonl"
