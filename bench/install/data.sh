# The two add-ons of the installation benchmarks (bench/install/run and
# bench/install/curve), sourced by both; they set work, size_mb, file_count
# and small_files first.
# make_big DIR: half the files compressible text, half random bytes, sizes
# spread between 0.2 and 1.8 times the mean, in 20 x 5 folders, plus an empty
# folder and a few names with umlauts and blanks.
make_big() {
  local src=$1
  awk 'BEGIN { for (i = 0; i < 200000; i++)
    printf "Zeile %d: Objekt %08x Position %d,%d Textur bus_%d.dds Haltestelle %d\n",
           i, (i * 2654435761) % 4294967296, i % 1000, (i * 7) % 1000, i % 97, i % 313 }' > "$work/pool"
  local pool_size mean n f off
  pool_size=$(stat -c %s "$work/pool")
  mean=$(( size_mb * 1048576 / file_count ))
  for d in $(seq 0 19); do for s in $(seq 0 4); do mkdir -p "$src/Ordner $d/s$s"; done; done
  mkdir -p "$src/leer" "$src/Straßenbahn/Übersicht"
  RANDOM=5
  for i in $(seq 1 "$file_count"); do
    n=$(( mean / 5 + (mean * 8 / 5) * RANDOM / 32768 ))
    f="$src/Ordner $((i % 20))/s$((i % 5))/datei_$i"
    (( i % 50 == 0 )) && f="$src/Straßenbahn/Übersicht/Größe $i"
    if (( i % 2 )); then
      head -c "$n" /dev/urandom > "$f.bin"
    else
      if (( n > pool_size )); then n=$pool_size; fi
      off=$(( (RANDOM * 977) % (pool_size - n + 1) ))
      dd if="$work/pool" of="$f.txt" bs=1M iflag=skip_bytes,count_bytes skip="$off" count="$n" status=none
    fi
  done
  rm -f "$work/pool"
}
# make_small DIR: many small files (100 to 4000 bytes) in 10 x 50 folders,
# written by one awk process.
make_small() {
  local src=$1
  for d in $(seq 0 499); do mkdir -p "$src/o$((d / 50))/u$d"; done
  awk -v n="$small_files" -v root="$src" 'BEGIN { srand(11);
    for (i = 0; i < n; i++) {
      d = i % 500; f = root "/o" int(d / 50) "/u" d "/teil_" i ".txt";
      len = 100 + int(rand() * 3900); line = "Datei " i " Objekt " int(rand() * 1e9) " ";
      s = ""; while (length(s) < len) s = s line int(rand() * 1e6) "\n";
      printf "%s", substr(s, 1, len) > f; close(f) } }'
}

