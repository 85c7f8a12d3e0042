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
