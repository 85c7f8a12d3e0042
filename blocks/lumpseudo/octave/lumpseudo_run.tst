%!test
%! X = cat (3, [1 2; 3 4; 5 6], [1 0; 0 0; 0 0]);
%! Z = lumpseudo_run (X);
%! assert (size (Z), [2 3 2]);
%! assert (Z(:, :, 1), pinv (X(:, :, 1)), 1e-14);
%! assert (Z(:, :, 2), [1 0 0; 0 0 0]);
%! assert (lumpseudo_run ([1 0; 0 1], Inf), zeros (2));
