%!test
%! X = cat (3, [3 0; 0 -2; 0 0], [1 2; 3 4; 5 6]);
%! [U, S, V] = lumfactor_run (X);
%! assert (size (U), [3 2 2]);
%! assert (size (S), [2 2 2]);
%! assert (size (V), [2 2 2]);
%! for t = 1:2
%!   assert (U(:, :, t) * S(:, :, t) * V(:, :, t)', X(:, :, t), 1e-14);
%! endfor
%! [u, s, v] = lumblocks_run ("lumfactor", [3 2], X, "descending", true);
%! assert ({U(:), S(:), V(:)}, {u(:), s(:), v(:)});

## With one output, or none, the singular values as svd gives them: a
## column, k x 1 x T for T steps, in descending order.
%!test
%! for X = {[1 2; 3 4], [1 2; 3 4; 5 6], [1 2 3; 4 5 6], [1 2; 2 4], zeros(3, 2), [3 4], [3; 4], eye(3), magic(4)}
%!   s = lumfactor_run (X{1});
%!   w = svd (X{1});
%!   assert (size (s), size (w));
%!   assert (s, w, 8 * eps * max ([w; 1]));
%!   assert (issorted (flipud (s)));
%! endfor
%! X = cat (3, [1 2; 3 4; 5 6], [3 0; 0 -2; 0 0], zeros (3, 2));
%! s = lumfactor_run (X);
%! [~, S] = lumfactor_run (X);
%! assert (size (s), [2 1 3]);
%! assert (num2hex (s(:)), num2hex ([S(1, 1, :); S(2, 2, :)](:)));
%! lumfactor_run (X);
%! assert (ans, s);

## An empty X gives the empty outputs of svd (X, "econ"), by steps.
%!test
%! for d = {[0 0], [0 3], [3 0], [0 0 2], [2 0 3], [2 2 0]}
%!   X = zeros (d{1});
%!   [m, n, T] = size (X);
%!   k = min (m, n);
%!   s = lumfactor_run (X);
%!   [U, S, V] = lumfactor_run (X);
%!   assert ({size(s, 1:3), size(U, 1:3), size(S, 1:3), size(V, 1:3)},
%!           {[k 1 T], [m k T], [k k T], [n k T]});
%!   if (T == 1)
%!     [u, s2, v] = svd (X, "econ");
%!     assert ({s, U, S, V}, {svd(X), u, s2, v});
%!   endif
%! endfor

## The block's own order ("descending", false) is lumblocks_run's; sorted,
## the values and the columns of U and V are the same bits, moved. Here the
## factorisation leaves the smaller value first.
%!test
%! X = [1 2; 3 4];
%! [U, S, V] = lumfactor_run (X);
%! [u, s, v] = lumfactor_run (X, "descending", false);
%! [a, b, c] = lumblocks_run ("lumfactor", [2 2], X);
%! assert (num2hex ([u(:); s(:); v(:)]), num2hex ([a; b; c]));
%! assert (s(1, 1) < s(2, 2));
%! assert (num2hex ([U(:); diag(S); V(:)]), num2hex ([u(:, [2 1])(:); diag(s)([2 1]); v(:, [2 1])(:)]));
%! assert (num2hex (lumfactor_run (X, "descending", false)), num2hex (diag (s)));

## Canonical signs: in each column of U the entry of largest magnitude (the
## first of equal ones) is positive, V's column negated with it; X = U*S*V'.
%!test
%! X = cat (3, [1 2; 3 4; 5 6], [-4 0; 0 3; 0 0], [1 -1; -1 1; 0 0]);
%! [U, S, V] = lumfactor_run (X, "signs", true);
%! [u, s, v] = lumfactor_run (X);
%! for t = 1:3
%!   for j = 1:2
%!     [~, i] = max (abs (U(:, j, t)));
%!     assert (U(i, j, t) > 0);
%!     f = sign (U(i, j, t) * u(i, j, t));
%!     assert (num2hex ([U(:, j, t); V(:, j, t)]), num2hex (f * [u(:, j, t); v(:, j, t)]));
%!   endfor
%!   assert (U(:, :, t) * S(:, :, t) * V(:, :, t)', X(:, :, t), 1e-14);
%! endfor
%! assert (num2hex (S(:)), num2hex (s(:)));

%!error <lumfactor_run: no option "sort"; the options are "descending" and "signs"> lumfactor_run (1, "sort", true)
%!error <lumfactor_run: option "descending" takes true or false> lumfactor_run (1, "descending", "no")
%!error <lumfactor_run: option "signs" has no value> lumfactor_run (1, "signs")
%!error <lumfactor_run: an option's name must be a text, one of "descending" and "signs"> lumfactor_run (1, "signs", true, 5, true)
%!error <lumfactor_run: X must be a full real numeric array, not complex> lumfactor_run ([1 2i])
%!error <lumfactor_run: X must be a full real numeric array, not sparse> lumfactor_run (sparse (eye (2)))
%!error <lumfactor_run: 4 outputs asked for; it has 3> [a, b, c, d] = lumfactor_run (1)
%!error <Invalid call to lumfactor_run> lumfactor_run ()
%!error <Invalid call to lumfactor_run> lumfactor_run (1, 2)
