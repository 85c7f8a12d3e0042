% per_call.m: what one call of a short form costs in Octave, against
% Octave's own svd, pinv and matrix product on the same matrices, for
% square sizes 2 to 64; and per matrix over a batch of 10000 against a loop
% of svd. Run by bench/octave/run.sh (which sets the path). Every figure is
% the median over LUM_BENCH_ROUNDS rounds (default 7), ours and Octave's
% alternating, each timed over enough calls to last about 20 ms. Each loop
% is the text of a call run by eval, so that the call is written out as a
% user writes it (through a function handle it would cost 2 µs more).
rounds = str2double (getenv ("LUM_BENCH_ROUNDS"));
if (isnan (rounds))
  rounds = 7;
endif
sizes = [2 4 8 16 32 64];
% One pair of matrices per size, the same for every case (the SVD's
% iterations depend on the matrix).
randn ("state", 1);
pairs = arrayfun (@(n) {randn(n), randn(n)}, sizes, "uniformoutput", false);

% What is measured, ours and Octave's, as calls on A and B.
cases = {
  "s = lumfactor_run (A);",         "s = svd (A);"
  "[U, S, V] = lumfactor_run (A);", "[U, S, V] = svd (A, \"econ\");"
  "P = lumpseudo_run (A);",         "P = pinv (A);"
  "Z = lumprod_run (A, B);",        "Z = A * B;"
};

printf ("| call | size | ours | Octave's | ratio |\n|---|---|---|---|---|\n");
for c = 1:rows (cases)
  for z = 1:numel (sizes)
    [A, B] = pairs{z}{:};
    n = sizes(z);
    counts = zeros (1, 2);
    for side = 1:2
      k = 16;
      do
        k *= 4;
        eval (sprintf ("tic; for i = 1:%d, %s end; t = toc;", k, cases{c, side}));
      until (t > 0.005)
      counts(side) = max (16, round (k * 0.02 / t));
    endfor
    t = zeros (rounds, 2);
    for r = 1:rounds
      for side = 1:2
        eval (sprintf ("tic; for i = 1:%d, %s end; t(r, side) = toc / %d;", counts(side),
                       cases{c, side}, counts(side)));
      endfor
    endfor
    m = median (t, 1) * 1e6;
    printf ("| `%s` / `%s` | %dx%d | %.2f µs | %.2f µs | %.2f |\n", cases{c, 1}(1:end-1),
            cases{c, 2}(1:end-1), n, n, m(1), m(2), m(1) / m(2));
  endfor
endfor

% A batch: T matrices in one call, per matrix, against a loop of svd.
T = 10000;
printf ("\n| %d matrices | size | ours, per matrix | a loop of svd, per matrix | ratio |\n", T);
printf ("|---|---|---|---|---|\n");
for n = [2 4 8]
  X = randn (n, n, T);
  t = zeros (rounds, 2);
  for r = 1:rounds
    tic; s = lumfactor_run (X); t(r, 1) = toc / T;
    tic;
    for k = 1:T
      s = svd (X(:, :, k));
    endfor
    t(r, 2) = toc / T;
  endfor
  m = median (t, 1) * 1e6;
  printf ("| `s = lumfactor_run (X)` | %dx%d | %.3f µs | %.3f µs | %.2f |\n", n, n, m(1), m(2),
          m(1) / m(2));
endfor
printf ("octave bench done\n");
