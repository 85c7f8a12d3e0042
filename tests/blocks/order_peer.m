% order_peer.m DATA: lumfactor's factors in descending order with canonical
% signs (written by order_peer_test) against Octave's svd of the same
% matrices, a black-box peer: the singular values in the same order, and
% each column of U and V the same once Octave's factors are given the same
% sign rule, where the values stand apart and the rule's deciding entry is
% clear. Prints the count compared; exits 1 at the first disagreement.
args = argv ();
f = fopen (args{1}, "r");
count = 0;
while true
  shape = fscanf (f, "%d", 2);
  if (numel (shape) < 2)
    break;
  endif
  m = shape(1); n = shape(2); k = min (m, n);
  A = reshape (fscanf (f, "%lf", m * n), m, n);
  U = reshape (fscanf (f, "%lf", m * k), m, k);
  s = fscanf (f, "%lf", k);
  V = reshape (fscanf (f, "%lf", n * k), n, k);
  [Uo, So, Vo] = svd (A, "econ");
  so = diag (So);
  if (any (abs (s - so) > 1e-13 * so(1)))
    printf ("%dx%d matrix %d: singular values\n", m, n, count + 1);
    disp ([s so]);
    exit (1);
  endif
  for j = 1:k
    gap = min (abs (so(j) - so([1:j-1, j+1:k])));
    mags = sort (abs (Uo(:, j)), "descend");
    if ((k > 1 && gap < 1e-8 * so(1)) || (m > 1 && mags(1) - mags(2) < 1e-8))
      continue;
    endif
    [~, i] = max (abs (Uo(:, j)));
    if (Uo(i, j) < 0)
      Uo(:, j) = -Uo(:, j);
      Vo(:, j) = -Vo(:, j);
    endif
    if (norm (U(:, j) - Uo(:, j)) > 1e-9 || norm (V(:, j) - Vo(:, j)) > 1e-9)
      printf ("%dx%d matrix %d: column %d of U or V\n", m, n, count + 1, j);
      exit (1);
    endif
  endfor
  count += 1;
endwhile
fclose (f);
printf ("%d factorisations as svd orders and signs them\n", count);
