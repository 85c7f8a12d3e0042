## -*- texinfo -*-
## @deftypefn  {} {[@var{Y1}, @var{Y2}, @dots{}] =} lumblocks_run (@var{name}, @var{param}, @var{X1}, @dots{})
## @deftypefnx {} {[@var{Y1}, @var{Y2}, @dots{}] =} lumblocks_run (@var{name}, @{@var{p1}, @var{p2}, @dots{}@}, @var{X1}, @dots{})
## @deftypefnx {} {[@var{Y1}, @var{Y2}, @dots{}] =} lumblocks_run (@dots{}, @var{option}, @var{value}, @dots{})
## Run the block @var{name} (@code{lumfactor}, @code{lumpseudo},
## @code{lumprod} or any other S-function module on the search path) on
## signals given as arrays, through the same engine as @command{sfhost run}
## and the Xcos blocks, with the same bits.
##
## The dialog parameters come second: one value, or a cell holding one value
## per parameter (a cell parameter of its own goes inside a cell,
## @code{@{@{@dots{}@}@}}). They reach the block as @command{sfhost}'s literals
## do: doubles, singles, integers, logicals, text, complex, sparse and cells
## keep their class.
##
## One signal per input port follows. The block makes one output call per
## step; step @var{t} reads the next @var{w} elements of each signal, @var{w}
## being the width of the port: @code{@var{X}(:, :, @var{t})} of an
## m-by-n-by-T array for an m-by-n port. A signal of one step serves every
## step of the others. Each output comes back as a @var{w}-by-T matrix,
## column @var{t} the port's elements after step @var{t}, in column-major
## order (@code{reshape} gives the matrix).
##
## The outputs are the module's own unless options, names and values after
## the signals, ask for more of a block that offers them (@code{lumfactor}):
## @qcode{"descending"}, @code{true}: the singular values in descending
## order, the columns of U and V moved with them; @qcode{"signs"},
## @code{true}: each pair of columns of U and V negated together so that the
## entry of largest magnitude in U's is positive; @qcode{"vector"},
## @qcode{"beside"} or @qcode{"instead"}: the singular values as a vector,
## one more output or in the place of S. Every value keeps its bits. The
## short forms (@code{lumfactor_run}) sort by default, as @code{svd} does.
##
## Errors are Octave errors with the block's message and an identifier:
## @code{lumblocks:parameter} for a parameter the block refuses,
## @code{lumblocks:parameterCount}, @code{lumblocks:moduleNotFound},
## @code{lumblocks:moduleLoad} for a module file that cannot be loaded,
## @code{lumblocks:input} for a signal that does not fit the ports,
## @code{lumblocks:option} for an option the block does not offer, and
## @code{lumblocks:block} for an error the block reports while it runs.
## What the block prints appears in the command window.
##
## Modules are looked for in the directories of the environment variable
## @env{LUM_MODULE_PATH}, then in @file{modules/} beside this function.
##
## @example
## @group
## X = [1 2; 3 4; 5 6];
## [U, S, V] = lumblocks_run ("lumfactor", [3 2], X);
## U = reshape (U, 3, 2), S = reshape (S, 2, 2), V = reshape (V, 2, 2)
## Z = lumblocks_run ("lumpseudo", @{[3 2], 1e-6@}, X);
## P = lumblocks_run ("lumprod", [2 3 2], reshape (Z, 2, 3), X)
## @end group
## @end example
## @seealso{lumfactor_run, lumpseudo_run, lumprod_run, lumfactor, lumpseudo, lumprod}
## @end deftypefn
function varargout = lumblocks_run (name, params, varargin)
  if (nargin < 2)
    print_usage ();
  endif
  if (! iscell (params))
    params = {params};
  endif
  nout = max (nargout, 1);
  varargout = cell (1, nout);
  [varargout{1:nout}] = __lumblocks_run__ (name, params, nout, varargin{:});
endfunction

%!shared X
%! X = cat (3, [4 0; 3 -5; 0 1], [1 2; 3 4; 5 6], [NaN 0; 1 2; 3 4]);

## The bits sfhost run gives for these inputs (num2hex of every element).
%!test
%! [U, S, V] = lumblocks_run ("lumfactor", [3 2], X(:, :, 2));
%! assert (size (U), [6 1]);
%! assert (cellstr (num2hex ([U; S; V])), {
%!   "3fec45500a49cb18"; "3fced1f5f0944f37"; "bfd9b8aa23ff4715";
%!   "3fcd6ba6398cb3fb"; "3fe0cab5a56a44e2"; "3fea3a81bc715cc1";
%!   "3fe075267dc7c418"; "0000000000000000"; "0000000000000000";
%!   "40230d10b51174f9";
%!   "bfe91ddaf8f30055"; "3fe3d4013615e66e"; "3fe3d4013615e66e"; "3fe91ddaf8f30055"});

## A NaN in the input: NaN in every element written, off-diagonal S kept.
%!test
%! [U, S, V] = lumblocks_run ("lumfactor", [3 2], X);
%! assert (size (U), [6 3]);
%! assert (all (isnan (U(:, 3))) && all (isnan (V(:, 3))));
%! assert (isnan (S([1 4], 3)) && S([2 3], 3) == 0);
%! assert (all (isfinite ([U(:, 1:2); S(:, 1:2); V(:, 1:2)])(:)));

## The pseudo-inverse times the matrix is the identity to rounding, and the
## product block gives that product.
%!test
%! Z = lumblocks_run ("lumpseudo", {[3 2], 1e-6}, X(:, :, 1:2));
%! P = lumblocks_run ("lumprod", [2 3 2], Z, X(:, :, 1:2));
%! for t = 1:2
%!   assert (reshape (P(:, t), 2, 2), eye (2), 1e-14);
%!   assert (P(:, t), reshape (reshape (Z(:, t), 2, 3) * X(:, :, t), 4, 1), 1e-14);
%! endfor

## Parameters of other classes are read by value, as sfhost reads them.
%!test
%! a = lumblocks_run ("lumprod", [2 2 1], [1 2 3 4], [1 1]);
%! b = lumblocks_run ("lumprod", {int32([2 2 1])}, [1 2 3 4], [1 1]);
%! c = lumblocks_run ("lumprod", single([2 2 1]), [1 2 3 4], [1 1]);
%! assert (a, [4; 6]);
%! assert (b, a);
%! assert (c, a);

%!error <lumprod: Dimensions must be greater than zero> lumblocks_run ("lumprod", [0.5 1 1], 1, 1)
%!error id=lumblocks:parameter lumblocks_run ("lumprod", [0.5 1 1], 1, 1)
%!error id=lumblocks:parameter lumblocks_run ("lumpseudo", {[3 2], "x"}, X)
%!error id=lumblocks:parameterCount lumblocks_run ("lumpseudo", [3 2], X)
%!error id=lumblocks:moduleNotFound lumblocks_run ("no_such_block", [3 2], X)
## The options on lumfactor's outputs: the singular values sorted, and as
## a vector beside S or in its place.
%!test
%! X = cat (3, [1 2; 3 4], [2 0; 0 3]);
%! [U, S, V] = lumblocks_run ("lumfactor", [2 2], X);
%! [u, s, v, w] = lumblocks_run ("lumfactor", [2 2], X, "descending", true, "vector", "beside");
%! assert (num2hex ([u; s; v]), num2hex ([U([3 4 1 2], :); S([4 2 3 1], :); V([3 4 1 2], :)]));
%! assert (num2hex (w), num2hex (s([1 4], :)));
%! [u, w, v] = lumblocks_run ("lumfactor", [2 2], X, "vector", "instead");
%! assert (num2hex ([u; w; v]), num2hex ([U; S([1 4], :); V]));
%!error <lumprod: the block offers no descending order> lumblocks_run ("lumprod", [1 1 1], 1, 1, "descending", true)
%!error id=lumblocks:option lumblocks_run ("lumprod", [1 1 1], 1, 1, "descending", true)
%!error <lumfactor: option "vector" takes "none", "beside" or "instead"> lumblocks_run ("lumfactor", [1 1], 1, "vector", true)

## A signal of one step serves every step of the others.
%!test
%! Z = lumblocks_run ("lumprod", [2 2 1], [1 2 3 4], [1 0 0 1 1 1]);
%! assert (Z, [1 3 4; 2 4 6]);

## A block kept open gives the bits of a new one, whatever it computed
## before (the int16 parameter: a block no other test opened).
%!test
%! X = [1 2; 3 4; 5 6]; Y = [4 0; 3 -5; 1e-300 1];
%! [U, S, V] = lumblocks_run ("lumfactor", int16 ([3 2]), X);
%! lumblocks_run ("lumfactor", int16 ([3 2]), Y);
%! [u, s, v] = lumblocks_run ("lumfactor", int16 ([3 2]), X);
%! assert (num2hex ([u; s; v]), num2hex ([U; S; V]));

## At most 16 blocks are kept, none whose ports hold more than 2^18
## doubles; clearing the functions closes them.
%!test
%! for n = 1:20
%!   lumblocks_run ("lumprod", [1 n 1], ones (1, n), ones (n, 1));
%! endfor
%! assert (__lumblocks_kept__ (), 16);
%! clear __lumblocks_run__ lumfactor_run lumpseudo_run lumprod_run __lumblocks_kept__
%! assert (__lumblocks_kept__ (), 0);
%! lumblocks_run ("lumprod", [1 1 1], 2, 3);
%! lumblocks_run ("lumprod", [512 512 1], ones (512), ones (512, 1));
%! assert (__lumblocks_kept__ (), 1);

%!error <lumfactor: input 1 holds 5 element\(s\), not a whole number of steps of 6 \(the width of input port 1\)> lumblocks_run ("lumfactor", [3 2], 1:5)
%!error <lumprod: input 1 holds 3 step\(s\), input 2 2: each input holds one step or as many as the others> lumblocks_run ("lumprod", [1 1 1], [1 2 3], [1 2])
%!error <the block has 2 input port\(s\); 1 signal\(s\) given> lumblocks_run ("lumprod", [1 1 1], 1)
%!error <a struct, which a dialog parameter cannot be> lumblocks_run ("lumprod", struct (), 1, 1)
%!error <must be a full real numeric array> lumblocks_run ("lumfactor", [1 1], 1i)

%!demo
%! ## The singular values of a rotation whose scale along its axes changes
%! ## over time: they cross twice.
%! t = linspace (0, 2*pi, 9);
%! X = zeros (2, 2, numel (t));
%! for k = 1:numel (t)
%!   c = cos (t(k)/2); s = sin (t(k)/2);
%!   X(:, :, k) = [c -s; s c] * diag ([1.5 + cos(t(k)), 1.5 - cos(t(k))]);
%! endfor
%! [U, S, V] = lumblocks_run ("lumfactor", [2 2], X);
%! printf ("t = %4.2f: singular values %6.4f %6.4f\n", [t; S([1 4], :)]);
%! if (! isempty (available_graphics_toolkits ()))
%!   plot (t, S([1 4], :)); xlabel ("t"); ylabel ("singular values");
%! endif
