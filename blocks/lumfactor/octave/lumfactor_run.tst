%!test
%! X = cat (3, [3 0; 0 -2; 0 0], [1 2; 3 4; 5 6]);
%! [U, S, V] = lumfactor_run (X);
%! assert (size (U), [3 2 2]);
%! assert (size (S), [2 2 2]);
%! assert (size (V), [2 2 2]);
%! for t = 1:2
%!   assert (U(:, :, t) * S(:, :, t) * V(:, :, t)', X(:, :, t), 1e-14);
%! endfor
%! [u, s, v] = lumblocks_run ("lumfactor", [3 2], X);
%! assert ({U(:), S(:), V(:)}, {u(:), s(:), v(:)});

## With one output, or none, the singular values as svd gives them: a
## column, k x 1 x T for T steps, the diagonal of S.
%!test
%! for X = {[1 2; 3 4], [1 2; 3 4; 5 6], [1 2 3; 4 5 6], [1 2; 2 4], zeros(3, 2), [3 4], [3; 4], eye(3)}
%!   s = lumfactor_run (X{1});
%!   w = svd (X{1});
%!   assert (size (s), size (w));
%!   assert (sort (s, "descend"), w, 8 * eps * max ([w; 1]));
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

%!error <lumfactor_run: X must be a full real numeric array, not complex> lumfactor_run ([1 2i])
%!error <lumfactor_run: X must be a full real numeric array, not sparse> lumfactor_run (sparse (eye (2)))
%!error <lumfactor_run: 4 outputs asked for; it has 3> [a, b, c, d] = lumfactor_run (1)
%!error <Invalid call to lumfactor_run> lumfactor_run ()
%!error <Invalid call to lumfactor_run> lumfactor_run (1, 2)
